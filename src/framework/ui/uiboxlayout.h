#pragma once

#include <framework/ui/uilayout.h>

// Places the visible children one after another; the row and column forms say along which axis.
class UIBoxLayout : public UILayout {
public:
    explicit UIBoxLayout(UIWidgetPtr parentWidget);

    void applyStyle(const KRMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr&) override { update(); }
    void removeWidget(const UIWidgetPtr&) override { update(); }
    bool isUIBoxLayout() const override { return true; }

    void setSpacing(int spacing);
    void setFitChildren(bool fitChildren);

protected:
    // Places the visible children along the column (vertical) or the row, from the far end when reversed. A
    // fixed-size child sits across the axis at the start or end its text alignment names, else in the middle.
    bool placeChildren(bool vertical, bool reversed, int crossAlignStart, int crossAlignEnd);

    bool m_fitChildren = false;
    int m_spacing = 0;
};
