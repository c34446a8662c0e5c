#pragma once

#include <framework/core/luaobject.h>
#include <framework/document/declarations.h>
#include <framework/ui/declarations.h>

#include <optional>
#include <string>

// Base of the classes that place a widget's children. A layout knows the widget it lays out (its parent
// widget), can be switched off for a while, never runs inside itself (a nested update is deferred) and can
// defer an update to the logic thread's dispatcher. The widget and its layout hold each other; the widget
// breaks the cycle when it is destroyed or changes layout. Logic thread only.
class UILayout : public LuaObject {
public:
    explicit UILayout(UIWidgetPtr parentWidget);

    // The layout that a style's type word names ("horizontalBox", "verticalBox", "grid", "anchor") for the
    // widget; null for any other word.
    static UILayoutPtr createByType(const std::string& type, const UIWidgetPtr& parentWidget);
    // The types createByType knows, for messages: "horizontalBox, verticalBox, ...".
    static std::string typeNames();

    // Places the children now, then tells the parent widget (onLayoutUpdate).
    void update();
    // Places them on a later dispatcher pass; at most one such pass is pending.
    void updateLater();

    virtual void applyStyle(const KRMLNodePtr& /*styleNode*/) {}
    virtual void addWidget(const UIWidgetPtr& /*widget*/) {}
    virtual void removeWidget(const UIWidgetPtr& /*widget*/) {}

    // A counter: updates run only while it is 0. Enabling again does not update.
    void disableUpdates() { ++m_updateDisabled; }
    void enableUpdates();

    void setParent(UIWidgetPtr parentWidget) { m_parentWidget = std::move(parentWidget); }
    UIWidgetPtr getParentWidget() const { return m_parentWidget; }

    bool isUpdateDisabled() const { return m_updateDisabled > 0; }
    bool isUpdating() const { return m_updating; }

    virtual bool isUIAnchorLayout() const { return false; }
    virtual bool isUIBoxLayout() const { return false; }
    virtual bool isUIHorizontalLayout() const { return false; }
    virtual bool isUIVerticalLayout() const { return false; }
    virtual bool isUIGridLayout() const { return false; }

protected:
    // Places the children; true when some child's rectangle changed.
    virtual bool internalUpdate() { return false; }
    // Fits the parent widget to its children on a later dispatcher pass: resizing it updates the parent's own
    // parent layout, which must not run inside the update in progress. An extent left empty keeps its value
    // of that later moment; the top-left corner stays where it is then. An extent whose two edges the
    // parent's own anchors hold stays theirs (reported once per layout), so the two never undo each other.
    void fitParentLater(std::optional<int> width, std::optional<int> height);

    int m_updateDisabled = 0;
    UIWidgetPtr m_parentWidget;
    bool m_updating = false;
    bool m_updateScheduled = false;

private:
    bool m_fitConflictReported = false;
};
