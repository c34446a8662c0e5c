#pragma once

#include <framework/const.h>
#include <framework/core/luaobject.h>
#include <framework/core/timer.h>
#include <framework/document/krmlnode.h>
#include <framework/graphics/bitmapfont.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/texture.h>
#include <framework/platform/inputenums.h>
#include <framework/ui/declarations.h>
#include <framework/ui/uilayout.h>
#include <framework/util/color.h>
#include <framework/util/rect.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

// The one element type of the widget toolkit. A widget lives in a tree: at most one parent and an ordered list
// of children that is both the drawing order (first drawn first) and, reversed, the hit-testing order. Its look
// comes from a style node, re-applied through state blocks whenever its states change; its input handlers hand
// every event to the Lua callbacks of the same name on its Lua object, the widget first.
//
// Logic thread only (the thread that polls g_dispatcher); only the reference count may be touched elsewhere.
class UIWidget : public LuaObject {
public:
    UIWidget();
    ~UIWidget() override;

    // The alignment a style line names; an unknown word is warned about with the line, and gives no alignment.
    static Fw::AlignmentFlag alignmentFromStyle(const KRMLNodePtr& node);

    UIWidgetPtr self() { return UIWidgetPtr(this); }

    // --- Drawing ---
    virtual void draw(const Rect& visibleRect, Fw::DrawPane drawPane);
    virtual void drawSelf(Fw::DrawPane drawPane);
    virtual void drawChildren(const Rect& visibleRect, Fw::DrawPane drawPane);

    // --- Tree ---
    void addChild(const UIWidgetPtr& child);
    // index is 1-based; 0 appends and negative values count from the back (-1 inserts before the last child).
    void insertChild(int index, const UIWidgetPtr& child);
    void removeChild(UIWidgetPtr child);
    void moveChildToIndex(const UIWidgetPtr& child, int index);
    void raiseChild(const UIWidgetPtr& child);
    void lowerChild(const UIWidgetPtr& child);
    void raise();
    void lower();
    void setParent(const UIWidgetPtr& parent);
    UIWidgetPtr getParent() const { return m_parent; }
    UIWidgetPtr getRootParent();

    bool hasChild(const UIWidgetPtr& child) const;
    // Whether the widget is this one or one of its ancestors: it cannot become a child of this one.
    bool isSelfOrAncestor(const UIWidgetPtr& widget) const;
    bool hasChildren() const { return !m_children.empty(); }
    int getChildCount() const { return static_cast<int>(m_children.size()); }
    UIWidgetList getChildren() const { return m_children; }
    int getChildIndex(const UIWidgetPtr& child) const;
    UIWidgetPtr getChildByIndex(int index) const;
    UIWidgetPtr getFirstChild() const { return getChildByIndex(1); }
    UIWidgetPtr getLastChild() const { return getChildByIndex(-1); }
    UIWidgetPtr getChildAfter(const UIWidgetPtr& relativeChild) const;
    UIWidgetPtr getChildBefore(const UIWidgetPtr& relativeChild) const;

    UIWidgetPtr getChildById(const std::string& childId) const;
    UIWidgetPtr recursiveGetChildById(const std::string& id) const;
    UIWidgetPtr backwardsGetWidgetById(const std::string& id);
    UIWidgetPtr getChildByPos(const Point& childPos) const;
    UIWidgetPtr recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const;
    UIWidgetList recursiveGetChildren() const;
    UIWidgetList recursiveGetChildrenByPos(const Point& childPos) const;
    UIWidgetList recursiveGetChildrenByMarginPos(const Point& childPos) const;

    // A second call warns and runs again.
    void destroy();
    void destroyChildren();
    bool isDestroyed() const { return m_destroyed; }

    // --- Identity ---
    void setId(const std::string& id);
    const std::string& getId() const { return m_id; }

    // --- Geometry ---
    // True when the rectangle changed. The change is announced (onGeometryChange) on a later dispatcher pass.
    bool setRect(const Rect& rect);
    void move(int x, int y);
    void resize(int width, int height);
    void setX(int x) { move(x, getY()); }
    void setY(int y) { move(getX(), y); }
    void setWidth(int width) { resize(width, getHeight()); }
    void setHeight(int height) { resize(getWidth(), height); }
    void setSize(const Size& size) { resize(size.width(), size.height()); }
    void setPosition(const Point& pos) { move(pos.x, pos.y); }
    int getX() const { return m_rect.x(); }
    int getY() const { return m_rect.y(); }
    Point getPosition() const { return m_rect.topLeft(); }
    int getWidth() const { return m_rect.width(); }
    int getHeight() const { return m_rect.height(); }
    Size getSize() const { return m_rect.size(); }
    const Rect& getRect() const { return m_rect; }

    void bindRectToParent();
    Rect getPaddingRect() const;
    Rect getMarginRect() const;
    Rect getChildrenRect() const;
    bool containsPoint(const Point& point) const;
    bool containsPaddingPoint(const Point& point) const;
    bool containsMarginPoint(const Point& point) const;

    void setVirtualOffset(const Point& offset);
    const Point& getVirtualOffset() const { return m_virtualOffset; }
    void setFixedSize(bool fixed);
    bool isFixedSize() const { return m_fixedSize; }

    // --- Layout and anchors ---
    // A null layout throws stdext::exception.
    void setLayout(const UILayoutPtr& layout);
    UILayoutPtr getLayout() const { return m_layout; }
    void updateLayout();
    void updateParentLayout();

    void addAnchor(Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge);
    void removeAnchor(Fw::AnchorEdge anchoredEdge);
    void centerIn(const std::string& hookedWidgetId);
    void fill(const std::string& hookedWidgetId);
    void breakAnchors();
    bool isAnchored();
    UIAnchorLayoutPtr getAnchoredLayout();

    // --- States ---
    bool hasState(Fw::WidgetState state) const;
    // True when the state set changed.
    bool setState(Fw::WidgetState state, bool on);
    void updateState(Fw::WidgetState state);
    void updateStates();
    void updateChildrenIndexStates();

    bool isActive() const { return hasState(Fw::ActiveState); }
    bool isFocused() const { return hasState(Fw::FocusState); }
    bool isHovered() const { return hasState(Fw::HoverState); }
    bool isPressed() const { return hasState(Fw::PressedState); }
    bool isDisabled() const { return hasState(Fw::DisabledState); }
    bool isEnabled() const { return !hasState(Fw::DisabledState); }
    bool isChecked() const { return hasState(Fw::CheckedState); }
    bool isOn() const { return hasState(Fw::OnState); }
    bool isFirst() const { return hasState(Fw::FirstState); }
    bool isMiddle() const { return hasState(Fw::MiddleState); }
    bool isLast() const { return hasState(Fw::LastState); }
    bool isAlternate() const { return hasState(Fw::AlternateState); }
    bool isDragging() const { return hasState(Fw::DraggingState); }
    bool isHidden() const { return hasState(Fw::HiddenState); }
    bool isVisible() const { return !hasState(Fw::HiddenState); }
    bool isExplicitlyEnabled() const { return m_explicitlyEnabled; }
    bool isExplicitlyVisible() const { return m_explicitlyVisible; }

    void setEnabled(bool enabled);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    void setOn(bool on);
    void setChecked(bool checked);

    // --- Styles and skins ---
    void setStyle(const std::string& styleName);
    void setStyleFromNode(const KRMLNodePtr& styleNode);
    void mergeStyle(const KRMLNodePtr& styleNode);
    void applyStyle(const KRMLNodePtr& styleNode);
    // Re-applies the state blocks that match the current states.
    void updateStyle();
    KRMLNodePtr getStyle() const { return m_style; }
    // Empty for a widget without a style.
    std::string getStyleName() const;

    // False for a non-empty name the UI manager does not know. Empty inherits.
    bool setSkin(const std::string& skinName);
    const std::string& getSkin() const { return m_skin; }
    std::string getEffectiveSkin() const;
    void refreshSkin();

    // --- Focus ---
    void focusChild(const UIWidgetPtr& child, Fw::FocusReason reason);
    void focusNextChild(Fw::FocusReason reason, bool rotate = false);
    void focusPreviousChild(Fw::FocusReason reason, bool rotate = false);
    void focus();
    void recursiveFocus(Fw::FocusReason reason);
    void setFocusable(bool focusable);
    bool isFocusable() const { return m_focusable; }
    UIWidgetPtr getFocusedChild() const { return m_focusedChild; }
    void setLastFocusReason(Fw::FocusReason reason) { m_lastFocusReason = reason; }
    Fw::FocusReason getLastFocusReason() const { return m_lastFocusReason; }
    void setAutoFocusPolicy(Fw::AutoFocusPolicy policy) { m_autoFocusPolicy = policy; }
    Fw::AutoFocusPolicy getAutoFocusPolicy() const { return m_autoFocusPolicy; }

    // --- Modal children and grabs ---
    void lockChild(const UIWidgetPtr& child);
    void unlockChild(const UIWidgetPtr& child);
    bool isChildLocked(const UIWidgetPtr& child) const;
    void lock();
    void unlock();
    void grabMouse();
    void ungrabMouse();
    void grabKeyboard();
    void ungrabKeyboard();

    // --- Input propagation (the UI manager's side) ---
    bool propagateOnMouseEvent(const Point& mousePos, UIWidgetList& widgetList);
    bool propagateOnMouseMove(const Point& mousePos, const Point& mouseMoved, UIWidgetList& widgetList);
    bool propagateOnKeyText(const std::string& keyText);
    bool propagateOnKeyDown(uint8_t keyCode, int keyboardModifiers);
    bool propagateOnKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks);
    bool propagateOnKeyUp(uint8_t keyCode, int keyboardModifiers);

    // --- Flags and simple values ---
    void setPhantom(bool phantom) { m_phantom = phantom; }
    bool isPhantom() const { return m_phantom; }
    void setDraggable(bool draggable) { m_draggable = draggable; }
    bool isDraggable() const { return m_draggable; }
    void setClipping(bool clipping) { m_clipping = clipping; }
    bool isClipping() const { return m_clipping; }
    void setAutoRepeatDelay(int delay) { m_autoRepeatDelay = delay; }
    int getAutoRepeatDelay() const { return m_autoRepeatDelay; }
    const Point& getLastClickPosition() const { return m_lastClickPosition; }
    // Clamped to 0 .. 1.
    void setOpacity(float opacity);
    float getOpacity() const { return m_opacity; }
    void setRotation(float degrees) { m_rotation = degrees; }
    void rotate(float degrees) { m_rotation = degrees; }
    float getRotation() const { return m_rotation; }

    // --- Base style: colours, background, icon, borders, margins, paddings ---
    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }
    void setBackgroundColor(const Color& color) { m_backgroundColor = color; }
    const Color& getBackgroundColor() const { return m_backgroundColor; }
    void setBackgroundRect(const Rect& rect) { m_backgroundRect = rect; }
    const Rect& getBackgroundRect() const { return m_backgroundRect; }
    void setBackgroundOffsetX(int x);
    void setBackgroundOffsetY(int y);
    void setBackgroundOffset(const Point& pos);
    void setBackgroundWidth(int width);
    void setBackgroundHeight(int height);
    void setBackgroundSize(const Size& size);
    int getBackgroundOffsetX() const { return m_backgroundRect.x(); }
    int getBackgroundOffsetY() const { return m_backgroundRect.y(); }
    Point getBackgroundOffset() const { return m_backgroundRect.topLeft(); }
    int getBackgroundWidth() const { return m_backgroundRect.width(); }
    int getBackgroundHeight() const { return m_backgroundRect.height(); }
    Size getBackgroundSize() const { return m_backgroundRect.size(); }

    void setIcon(const std::string& iconFile);
    const std::string& getIconPath() const { return m_iconPath; }
    TexturePtr getIconTexture() const { return m_icon; }
    void setIconColor(const Color& color) { m_iconColor = color; }
    const Color& getIconColor() const { return m_iconColor; }
    void setIconOffsetX(int x) { m_iconOffset.x = x; }
    void setIconOffsetY(int y) { m_iconOffset.y = y; }
    void setIconOffset(const Point& pos) { m_iconOffset = pos; }
    // These three read the icon rectangle, not the icon offset.
    int getIconOffsetX() const { return m_iconRect.x(); }
    int getIconOffsetY() const { return m_iconRect.y(); }
    Point getIconOffset() const { return m_iconRect.topLeft(); }
    void setIconWidth(int width);
    void setIconHeight(int height);
    void setIconSize(const Size& size);
    int getIconWidth() const { return m_iconRect.width(); }
    int getIconHeight() const { return m_iconRect.height(); }
    Size getIconSize() const { return m_iconRect.size(); }
    void setIconRect(const Rect& rect) { m_iconRect = rect; }
    const Rect& getIconRect() const { return m_iconRect; }
    // A clip reaching outside the icon is cut to it when drawn, with a warning here.
    void setIconClip(const Rect& rect);
    const Rect& getIconClip() const { return m_iconClipRect; }
    void setIconAlign(Fw::AlignmentFlag align) { m_iconAlign = align; }
    Fw::AlignmentFlag getIconAlign() const { return m_iconAlign; }

    void setBorderWidth(int width);
    void setBorderWidthTop(int width) { m_borderWidth[Top] = width; }
    void setBorderWidthRight(int width) { m_borderWidth[Right] = width; }
    void setBorderWidthBottom(int width) { m_borderWidth[Bottom] = width; }
    void setBorderWidthLeft(int width) { m_borderWidth[Left] = width; }
    void setBorderColor(const Color& color);
    void setBorderColorTop(const Color& color) { m_borderColor[Top] = color; }
    void setBorderColorRight(const Color& color) { m_borderColor[Right] = color; }
    void setBorderColorBottom(const Color& color) { m_borderColor[Bottom] = color; }
    void setBorderColorLeft(const Color& color) { m_borderColor[Left] = color; }
    const Color& getBorderTopColor() const { return m_borderColor[Top]; }
    const Color& getBorderRightColor() const { return m_borderColor[Right]; }
    const Color& getBorderBottomColor() const { return m_borderColor[Bottom]; }
    const Color& getBorderLeftColor() const { return m_borderColor[Left]; }
    int getBorderTopWidth() const { return m_borderWidth[Top]; }
    int getBorderRightWidth() const { return m_borderWidth[Right]; }
    int getBorderBottomWidth() const { return m_borderWidth[Bottom]; }
    int getBorderLeftWidth() const { return m_borderWidth[Left]; }

    void setMargin(int margin);
    void setMarginHorizontal(int margin);
    void setMarginVertical(int margin);
    void setMarginTop(int margin);
    void setMarginRight(int margin);
    void setMarginBottom(int margin);
    void setMarginLeft(int margin);
    int getMarginTop() const { return m_margin[Top]; }
    int getMarginRight() const { return m_margin[Right]; }
    int getMarginBottom() const { return m_margin[Bottom]; }
    int getMarginLeft() const { return m_margin[Left]; }

    void setPadding(int padding);
    void setPaddingHorizontal(int padding);
    void setPaddingVertical(int padding);
    void setPaddingTop(int padding);
    void setPaddingRight(int padding);
    void setPaddingBottom(int padding);
    void setPaddingLeft(int padding);
    int getPaddingTop() const { return m_padding[Top]; }
    int getPaddingRight() const { return m_padding[Right]; }
    int getPaddingBottom() const { return m_padding[Bottom]; }
    int getPaddingLeft() const { return m_padding[Left]; }

    // --- Image ---
    // Out-of-range values (negative sizes or borders, a clip outside the image) are clamped with a warning when
    // the image is drawn; a file that does not load leaves the widget without an image.
    void setImageSource(const std::string& source);
    void setImageFromMemoryJPEG(const std::string& bytes);
    void setImageSourceGrayscale(const std::string& source);
    void setImageClip(const Rect& clipRect);
    void setImageOffsetX(int x);
    void setImageOffsetY(int y);
    void setImageOffset(const Point& pos);
    void setImageWidth(int width);
    void setImageHeight(int height);
    void setImageSize(const Size& size);
    void setImageRect(const Rect& rect);
    void setImageColor(const Color& color);
    void setImageFixedRatio(bool fixedRatio);
    void setImageRepeated(bool repeated);
    void setImageRotation(const Point& shift);
    const Point& getImageRotation() const { return m_imageRotation; }
    void setImageSmooth(bool smooth) { m_imageSmooth = smooth; }
    void setImageAutoResize(bool autoResize) { m_imageAutoResize = autoResize; }
    void set_skip_encryption(bool skip) { m_imageSkipEncryption = skip; }
    void setImageBorderTop(int border);
    void setImageBorderRight(int border);
    void setImageBorderBottom(int border);
    void setImageBorderLeft(int border);
    void setImageBorder(int border);
    const Rect& getImageClip() const { return m_imageClipRect; }
    int getImageOffsetX() const { return m_imageRect.x(); }
    int getImageOffsetY() const { return m_imageRect.y(); }
    Point getImageOffset() const { return m_imageRect.topLeft(); }
    int getImageWidth() const { return m_imageRect.width(); }
    int getImageHeight() const { return m_imageRect.height(); }
    Size getImageSize() const { return m_imageRect.size(); }
    const Rect& getImageRect() const { return m_imageRect; }
    const Color& getImageColor() const { return m_imageColor; }
    bool isImageFixedRatio() const { return m_imageFixedRatio; }
    bool isImageSmooth() const { return m_imageSmooth; }
    bool isImageAutoResize() const { return m_imageAutoResize; }
    int getImageBorderTop() const { return m_imageBorder[Top]; }
    int getImageBorderRight() const { return m_imageBorder[Right]; }
    int getImageBorderBottom() const { return m_imageBorder[Bottom]; }
    int getImageBorderLeft() const { return m_imageBorder[Left]; }
    int getImageTextureWidth() const { return m_imageTexture ? m_imageTexture->getWidth() : 0; }
    int getImageTextureHeight() const { return m_imageTexture ? m_imageTexture->getHeight() : 0; }
    const std::string& getImageSource() const { return m_imageSource; }
    // How often the image's coordinates were built; they are kept while nothing changes.
    int getImageBuildCount() const { return m_imageBuildCount; }

    // --- Text ---
    void setText(std::string text);
    void clearText() { setText(std::string()); }
    void resizeToText() { setSize(getTextSize()); }
    void setTextAlign(Fw::AlignmentFlag align);
    void setTextOffset(const Point& offset);
    void setTextWrap(bool textWrap);
    void setTextAutoResize(bool autoResize);
    void setTextVerticalAutoResize(bool autoResize);
    void setTextHorizontalAutoResize(bool autoResize);
    void setTextOnlyUpperCase(bool onlyUpperCase);
    void setFont(const std::string& fontName);
    void setShader(const PainterShaderProgramPtr& shader) { m_shader = shader; }
    void clearShader() { m_shader.reset(); }
    const std::string& getText() const { return m_text; }
    const std::string& getDrawText() const { return m_drawText; }
    Fw::AlignmentFlag getTextAlign() const { return m_textAlign; }
    const Point& getTextOffset() const { return m_textOffset; }
    bool getTextWrap() const { return m_textWrap; }
    std::string getFont() const;
    BitmapFontPtr getFontObject() const { return m_font; }
    Size getTextSize() const;

    // --- Drawing primitives, each inside a screen rectangle; game widgets call them from their drawSelf ---
    void drawBackground(const Rect& screenCoords);
    void drawBorder(const Rect& screenCoords);
    void drawIcon(const Rect& screenCoords);
    void drawImage(const Rect& screenCoords);
    void drawText(const Rect& screenCoords);

protected:
    // --- Virtual handlers; the input ones return true when they consumed the event ---
    virtual void onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode);
    virtual void onGeometryChange(const Rect& oldRect, const Rect& newRect);
    virtual void onLayoutUpdate();
    virtual void onFocusChange(bool focused, Fw::FocusReason reason);
    virtual void onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild,
                                    Fw::FocusReason reason);
    virtual void onHoverChange(bool hovered);
    virtual void onVisibilityChange(bool visible);
    virtual bool onDragEnter(const Point& mousePos);
    virtual bool onDragLeave(UIWidgetPtr droppedWidget, const Point& mousePos);
    virtual bool onDragMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onDrop(UIWidgetPtr draggedWidget, const Point& mousePos);
    virtual bool onKeyText(const std::string& keyText);
    virtual bool onKeyDown(uint8_t keyCode, int keyboardModifiers);
    virtual bool onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks);
    virtual bool onKeyUp(uint8_t keyCode, int keyboardModifiers);
    virtual bool onMousePress(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseRelease(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction);
    virtual bool onClick(const Point& mousePos);
    virtual bool onDoubleClick(const Point& mousePos);
    virtual void updateText();
    virtual void onTextChange(const std::string& text, const std::string& oldText);
    virtual void onFontChange(const std::string& font);

    // Style parsers, called by onStyleApply in this order.
    void parseBaseStyle(const KRMLNodePtr& styleNode);
    // Runs apply on each line of the style node; apply answers whether it knows the line's key. A line that
    // fails (a value that does not convert) is logged with its file and line, and the lines after it still
    // apply. A key that no part of the widget knows is warned about once the whole node is applied.
    void applyStyleLines(const KRMLNodePtr& styleNode, const std::function<bool(const KRMLNodePtr&)>& apply);
    void parseImageStyle(const KRMLNodePtr& styleNode);
    void parseTextStyle(const KRMLNodePtr& styleNode);

    // Asks the frame loop for a new frame.
    void repaint();

    enum Edge { Top = 0, Right, Bottom, Left };

    std::string m_id;
    Rect m_rect;
    Point m_virtualOffset;
    bool m_explicitlyEnabled = true;
    bool m_explicitlyVisible = true;
    bool m_focusable = true;
    bool m_fixedSize = false;
    bool m_phantom = false;
    bool m_draggable = false;
    bool m_destroyed = false;
    bool m_clipping = false;
    UILayoutPtr m_layout;
    UIWidgetPtr m_parent;
    UIWidgetList m_children;
    // Most recent lock first.
    UIWidgetList m_lockedChildren;
    UIWidgetPtr m_focusedChild;
    KRMLNodePtr m_style;
    std::string m_skin;
    Timer m_clickTimer;
    Fw::FocusReason m_lastFocusReason = Fw::ActiveFocusReason;
    Fw::AutoFocusPolicy m_autoFocusPolicy = Fw::AutoFocusLast;
    bool m_geometryEventPending = false;
    bool m_applyingStyle = false;
    bool m_stateStyleUpdatePending = false;
    bool m_firstStyleApplication = true;
    KRMLNodePtr m_stateStyle;
    int32_t m_states = 0;

    // Base style block.
    void initBaseStyle();
    Color m_color = Color::white;
    Color m_backgroundColor = Color::alpha;
    Rect m_backgroundRect;
    TexturePtr m_icon;
    std::string m_iconPath;
    Color m_iconColor = Color::white;
    Rect m_iconRect;
    Rect m_iconClipRect;
    Fw::AlignmentFlag m_iconAlign = Fw::AlignNone;
    std::array<Color, 4> m_borderColor;
    std::array<int, 4> m_borderWidth{};
    std::array<int, 4> m_margin{};
    std::array<int, 4> m_padding{};

    float m_opacity = 1.0f;
    float m_rotation = 0.0f;
    int m_autoRepeatDelay = 500;
    Point m_lastClickPosition;

    // Image block.
    void initImage();
    // Gives the widget the new texture's size as far as its flags ask.
    void autoSizeToImage();
    void buildImageCoords(const Rect& screenCoords);
    CoordsBuffer m_imageCoordsBuffer;
    Rect m_imageCachedScreenCoords;
    bool m_imageMustRecache = true;
    bool m_imageBordered = false;
    TexturePtr m_imageTexture;
    std::string m_imageSource;
    Rect m_imageClipRect;
    Rect m_imageRect;
    Color m_imageColor = Color::white;
    Point m_iconOffset;
    Point m_imageRotation;
    bool m_imageFixedRatio = false;
    bool m_imageRepeated = false;
    bool m_imageSmooth = false;
    bool m_imageAutoResize = false;
    std::array<int, 4> m_imageBorder{};
    bool m_imageSkipEncryption = false;
    int m_imageBuildCount = 0;

    // Text block.
    void initText();
    bool m_textMustRecache = true;
    CoordsBuffer m_textCoordsBuffer;
    Rect m_textCachedScreenCoords;
    std::string m_text;
    std::string m_drawText;
    Fw::AlignmentFlag m_textAlign = Fw::AlignCenter;
    Point m_textOffset;
    bool m_textWrap = false;
    bool m_textVerticalAutoResize = false;
    bool m_textHorizontalAutoResize = false;
    bool m_textOnlyUpperCase = false;
    BitmapFontPtr m_font;
    PainterShaderProgramPtr m_shader;

private:
    void internalDestroy();
    // For a child just put in the list: this widget becomes its parent, the layout (an anchor layout when there is
    // none yet) places it, and its states follow.
    void adoptChild(const UIWidgetPtr& child);
    // The parent's anchor layout; without one, an error naming function is logged.
    UIAnchorLayoutPtr getAnchoredLayoutOrLog(const char* function);
    // Takes the child out of the list for a move to another place in it; a stranger is logged as from function.
    bool takeOutChildToMove(const UIWidgetPtr& child, const char* function);
    // Logs, as from function, a refused attempt to make child (this widget or an ancestor) a child of this one.
    void reportLoopingTree(const UIWidgetPtr& child, const char* function) const;
    using ContainsTest = bool (UIWidget::*)(const Point&) const;
    // The visible descendants under the point whose test holds, deepest first and topmost first.
    UIWidgetList recursiveGetChildrenContaining(const Point& childPos, ContainsTest contains) const;
    // Enables the modal child and disables its siblings, or enables every child when there is none.
    void updateLockedChildren(const UIWidgetPtr& modal);
    bool hasStateStyleMatch(const std::string& condition) const;
    // Warns about the property lines of the node whose key nothing applied (a misspelt key).
    void reportUnknownStyleKeys(const KRMLNodePtr& styleNode, const std::unordered_set<const KRMLNode*>& known);

    // The lines whose key was known, collected while a style node is applied.
    std::unordered_set<const KRMLNode*>* m_knownStyleLines = nullptr;

    friend class UIManager;
    friend class UILayout;
};
