#pragma once

#include <framework/ui/uiwidget.h>

class UIProgressRect;
using UIProgressRectPtr = stdext::shared_object_ptr<UIProgressRect>;

// Shows a percentage as a clockwise sweep from the middle of the top edge: the part of the padding rectangle
// the sweep has not reached yet is covered in the background colour, the whole of it at 0 and none at 100.
//
// Logic thread only.
class UIProgressRect : public UIWidget {
public:
    void drawSelf(Fw::DrawPane drawPane) override;

    // Held within 0..100; not a number counts as 0.
    void setPercent(float percent);
    float getPercent() const { return m_percent; }

protected:
    void onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode) override;

private:
    float m_percent = 0.0f;
};
