#pragma once

#include <framework/ui/uiboxlayout.h>

// A column, top to bottom, or bottom to top when aligned to the bottom. Children keep their heights; their
// widths fill the column unless they have a fixed size.
class UIVerticalLayout : public UIBoxLayout {
public:
    explicit UIVerticalLayout(UIWidgetPtr parentWidget);

    void applyStyle(const KRMLNodePtr& styleNode) override;
    bool isUIVerticalLayout() const override { return true; }

    void setAlignBottom(bool alignBottom);
    bool isAlignBottom() const { return m_alignBottom; }

protected:
    bool internalUpdate() override;

private:
    bool m_alignBottom = false;
};
