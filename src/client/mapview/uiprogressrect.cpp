#include <client/mapview/uiprogressrect.h>

#include <framework/document/krmlnode.h>
#include <framework/graphics/drawemit.h>

#include <algorithm>
#include <cmath>

void UIProgressRect::setPercent(float percent)
{
    m_percent = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f);
}

void UIProgressRect::onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for(const KRMLNodePtr& node : styleNode->children())
        if(node->tag() == "percent")
            setPercent(node->value<float>());
}

void UIProgressRect::drawSelf(Fw::DrawPane drawPane)
{
    if(!(drawPane & Fw::ForegroundPane))
        return;
    emitSetColor(getBackgroundColor());

    // Five sectors clockwise from the middle of the top edge: the right half of the top, the right side, the
    // bottom, the left side and the left half of the top. Each is drawn while the sweep has not passed it, from
    // the sweep's front (b) to the sector's end (a).
    const Rect r = getPaddingRect();
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    const Point centre((x1 + x2) / 2, (y1 + y2) / 2);
    const double p = m_percent;
    const auto part = [](int length, double progress, double span) {
        return static_cast<int>(length * std::max(progress, 0.0) / span);
    };
    if(p < 12.5)
        emitFilledTriangle(centre, Point(x2 + 1, y1), Point(centre.x + part(x2 - (x1 + (x2 - x1) / 2), p, 12.5), y1));
    if(p < 37.5)
        emitFilledTriangle(centre, Point(x2 + 1, y2 + 1), Point(x2 + 1, y1 + part(y2 - y1, p - 12.5, 25)));
    if(p < 62.5)
        emitFilledTriangle(centre, Point(x1, y2 + 1), Point(x2 + 1 - part(x2 - x1, p - 37.5, 25), y2 + 1));
    if(p < 87.5)
        emitFilledTriangle(centre, Point(x1, y1), Point(x1, y2 + 1 - part(y2 - y1, p - 62.5, 25)));
    if(p < 100)
        emitFilledTriangle(centre, Point(centre.x, y1), Point(x1 + part((x2 - x1) / 2, p - 87.5, 12.5), y1));

    drawImage(m_rect);
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}
