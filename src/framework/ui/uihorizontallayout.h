#pragma once

#include <framework/ui/uiboxlayout.h>

// A row, left to right, or right to left when aligned right. Children keep their widths; their heights fill
// the row unless they have a fixed size.
class UIHorizontalLayout : public UIBoxLayout {
public:
    explicit UIHorizontalLayout(UIWidgetPtr parentWidget);

    void applyStyle(const KRMLNodePtr& styleNode) override;
    bool isUIHorizontalLayout() const override { return true; }

    void setAlignRight(bool alignRight);

protected:
    bool internalUpdate() override;

private:
    bool m_alignRight = false;
};
