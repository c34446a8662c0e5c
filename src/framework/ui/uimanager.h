#pragma once

#include <framework/document/declarations.h>
#include <framework/platform/inputevent.h>
#include <framework/ui/declarations.h>
#include <framework/ui/uiwidget.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// Owner of the widget tree: the root widget, the widgets that receive keyboard and mouse input, the hovered,
// pressed and dragging widgets, the routing of every input event of the window to the widgets' handlers, drag
// and drop, and the registry of named styles and skins. One instance, g_ui. Logic thread only.
class UIManager {
public:
    // --- Life cycle and frame ---
    void init();
    void terminate();
    void render(Fw::DrawPane drawPane);
    // True only on the thread that runs render(), while it draws the widget tree.
    bool isRendering() const { return m_renderingThread == std::this_thread::get_id(); }
    void resize(const Size& size);
    void inputEvent(const InputEvent& event);

    // --- For the widgets ---
    void onWidgetAppear(const UIWidgetPtr& widget);
    void onWidgetDisappear(const UIWidgetPtr& widget);
    void onWidgetDestroy(const UIWidgetPtr& widget);
    // now false posts the update to g_dispatcher; at most one such task is pending.
    void updateHoveredWidget(bool now = false);
    void updatePressedWidget(const UIWidgetPtr& newPressedWidget, const Point& clickedPos = Point(),
                             bool fireClicks = true);
    // True when the drag started or the drop was accepted.
    bool updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos = Point());

    void setMouseReceiver(const UIWidgetPtr& widget) { m_mouseReceiver = widget; }
    void setKeyboardReceiver(const UIWidgetPtr& widget) { m_keyboardReceiver = widget; }
    void resetMouseReceiver() { m_mouseReceiver = m_rootWidget; }
    void resetKeyboardReceiver() { m_keyboardReceiver = m_rootWidget; }
    UIWidgetPtr getMouseReceiver() const { return m_mouseReceiver; }
    UIWidgetPtr getKeyboardReceiver() const { return m_keyboardReceiver; }

    UIWidgetPtr getRootWidget() const { return m_rootWidget; }
    UIWidgetPtr getPressedWidget() const { return m_pressedWidget; }
    UIWidgetPtr getDraggingWidget() const { return m_draggingWidget; }
    UIWidgetPtr getHoveredWidget() const { return m_hoveredWidget; }
    bool isMouseGrabbed() const { return m_mouseReceiver != m_rootWidget; }
    bool isKeyboardGrabbed() const { return m_keyboardReceiver != m_rootWidget; }
    bool isDrawingDebugBoxes() const { return m_drawDebugBoxes; }
    void setDebugBoxesDrawing(bool enabled) { m_drawDebugBoxes = enabled; }

    // The window's mouse position as of the input event being handled: every event carries the current
    // position, so the logic thread never reads the window's own record (which the window's thread refills).
    const Point& getMousePosition() const { return m_mousePosition; }
    // Installed by the frame loop: asks it for a new frame.
    void setRepaintRequester(std::function<void()> requester) { m_repaintRequester = std::move(requester); }
    void requestRepaint() const
    {
        if(m_repaintRequester)
            m_repaintRequester();
    }

    // --- Styles, UI files and skins ---
    void clearStyles();
    bool importStyle(const std::string& file);
    void importStyleFromKRML(const KRMLNodePtr& styleNode);
    KRMLNodePtr getStyle(const std::string& styleName);
    std::string getStyleClass(const std::string& styleName);
    UIWidgetPtr loadUI(const std::string& file, const UIWidgetPtr& parent);
    UIWidgetPtr displayUI(const std::string& file) { return loadUI(file, m_rootWidget); }
    UIWidgetPtr createWidget(const std::string& styleName, const UIWidgetPtr& parent);
    UIWidgetPtr createWidgetFromKRML(const KRMLNodePtr& widgetNode, const UIWidgetPtr& parent);
    bool registerSkin(const std::string& skinName, const std::map<std::string, std::string>& images);
    bool registerSkinVariant(const std::string& skinName, const std::string& imageSkin,
                             const std::map<std::string, std::string>& images);
    bool setSkin(const std::string& skinName);
    bool hasSkin(const std::string& skinName) const;
    const std::string& getSkin() const { return m_skin; }
    std::string resolveSkinImage(const std::string& imagePath, const std::string& skinName) const;

private:
    void runHoverUpdate();

    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    bool m_hoverUpdateScheduled = false;
    bool m_drawDebugBoxes = false;
    // The thread inside render(); no thread outside it.
    std::thread::id m_renderingThread;
    std::unordered_map<std::string, KRMLNodePtr> m_styles;
    std::string m_skin = "classic";
    // Per skin: image path without ".png" to its replacement, also without ".png".
    std::map<std::string, std::map<std::string, std::string>> m_skins;

    Point m_mousePosition;
    std::function<void()> m_repaintRequester;

    // --- Style and UI text held in memory, and the loaders' helpers ---
public:
    // As importStyle and loadUI, for text that is not in a file; errors name it "[string]".
    bool importStyleFromString(const std::string& text);
    UIWidgetPtr loadUIFromString(const std::string& text, const UIWidgetPtr& parent);

private:
    // Each keeps the registry (and the widget tree) as it was unless the whole document goes through.
    bool importStyles(const std::string& source, const std::function<KRMLDocumentPtr()>& parse);
    UIWidgetPtr loadUIDocument(const std::string& source, const UIWidgetPtr& parent,
                               const std::function<KRMLDocumentPtr()>& parse);
    // createWidgetFromKRML; styleChain: the styles whose own child declarations led to this node.
    UIWidgetPtr buildWidget(const KRMLNodePtr& widgetNode, const UIWidgetPtr& parent,
                            const std::vector<std::string>& styleChain);
    // The result of the create function of the global Lua table of that name; null when there is none.
    UIWidgetPtr createWidgetOfClass(const std::string& className);
    // Whether a global table of that name has a create function.
    static bool isWidgetClass(const std::string& className);
    // The names of the global tables derived from UIWidget, sorted and separated by commas, for error messages.
    static std::string widgetClassNames();
    // Throws on an anchor in the tree that names a missing sibling or closes a loop.
    void checkAnchors(const UIWidgetPtr& widget);
};

extern UIManager g_ui;
