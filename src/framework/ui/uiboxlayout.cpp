/*
 * Lays out visible children in a single pass with a running position, for rows and columns alike.
 * The derived layout supplies the axis, direction and alignment flags to placeChildren(), which
 * reads each child's size and margins through two Axis views, one along the run and one across it.
 * While placing, it sums the length used, and with fit-children it then asks for the parent to be
 * resized to that length in a later event.
 */
#include <framework/ui/uiboxlayout.h>

#include <framework/document/krmlnode.h>
#include <framework/ui/uiwidget.h>

#include <algorithm>

namespace {

// Reads sizes, margins and paddings along one axis, so one placement serves rows and columns.
struct Axis {
    bool vertical;

    int size(const UIWidgetPtr& w) const { return vertical ? w->getHeight() : w->getWidth(); }
    int marginBefore(const UIWidgetPtr& w) const { return vertical ? w->getMarginTop() : w->getMarginLeft(); }
    int marginAfter(const UIWidgetPtr& w) const { return vertical ? w->getMarginBottom() : w->getMarginRight(); }
    int paddingBefore(const UIWidgetPtr& w) const { return vertical ? w->getPaddingTop() : w->getPaddingLeft(); }
    int paddingAfter(const UIWidgetPtr& w) const { return vertical ? w->getPaddingBottom() : w->getPaddingRight(); }
    int start(const Rect& r) const { return vertical ? r.top() : r.left(); }
    int end(const Rect& r) const { return vertical ? r.bottom() : r.right(); }
    int length(const Rect& r) const { return vertical ? r.height() : r.width(); }
};

} // namespace

UIBoxLayout::UIBoxLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

void UIBoxLayout::applyStyle(const KRMLNodePtr& styleNode)
{
    UILayout::applyStyle(styleNode);
    for(const KRMLNodePtr& node : styleNode->children()) {
        if(node->tag() == "spacing")
            setSpacing(node->value<int>());
        else if(node->tag() == "fit-children")
            setFitChildren(node->value<bool>());
    }
}

void UIBoxLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    update();
}

void UIBoxLayout::setFitChildren(bool fitChildren)
{
    m_fitChildren = fitChildren;
    update();
}

bool UIBoxLayout::placeChildren(bool vertical, bool reversed, int crossAlignStart, int crossAlignEnd)
{
    const UIWidgetPtr parent = getParentWidget();
    if(!parent)
        return false;

    // A copy: handlers run by setRect may change the children.
    UIWidgetList children = parent->getChildren();
    if(reversed)
        std::reverse(children.begin(), children.end());

    // The cross axis is the same reader with the flag flipped, so a column's cross size is a
    // width.
    const Axis main{vertical};
    const Axis cross{!vertical};
    const Rect area = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    int pos = reversed ? main.end(area) : main.start(area);
    int sum = 0;
    bool changed = false;
    for(const UIWidgetPtr& child : children) {
        // A hidden child takes neither length nor spacing, so its neighbours close up.
        if(!child->isExplicitlyVisible())
            continue;
        const int mainSize = main.size(child);
        const int crossSize = cross.size(child);
        const int crossBefore = cross.marginBefore(child);
        const int crossAfter = cross.marginAfter(child);

        int mainPos;
        if(reversed) {
            mainPos = pos - main.marginAfter(child) - mainSize;
            sum -= main.marginAfter(child) + mainSize;
        } else {
            // Going forward, pos is where the previous child's space ended. From 0, with margins
            // of 2 and 3, size 20 and spacing 5, the child starts at 2 and the next position is 2
            // + 20 + 3 + 5 = 30.
            mainPos = pos + main.marginBefore(child);
            sum += main.marginBefore(child);
        }

        int crossPos;
        int newCrossSize = crossSize;
        // A fixed-size child keeps its cross size and is only positioned. The start flag is tested
        // first, so it wins if both are set.
        if(child->isFixedSize()) {
            const int align = child->getTextAlign();
            const int crossStart = cross.start(area);
            if(align & crossAlignStart)
                crossPos = crossStart + crossBefore;
            else if(align & crossAlignEnd)
                crossPos = std::max(crossStart, cross.end(area) - crossSize - crossAfter);
            else
                crossPos = std::max(crossStart,
                                    crossStart + (cross.length(area) - (crossBefore + crossSize + crossAfter)) / 2);
        } else {
            // Other children are stretched to the cross length less both margins, whatever size
            // they had.
            newCrossSize = cross.length(area) - (crossBefore + crossAfter);
            crossPos = cross.start(area) + (crossBefore + crossAfter) / 2;
        }

        const Rect rect = vertical ? Rect(crossPos - offset.x, mainPos - offset.y, newCrossSize, mainSize)
                                   : Rect(mainPos - offset.x, crossPos - offset.y, mainSize, newCrossSize);
        changed |= child->setRect(rect);

        // When reversed the spacing still adds, so it narrows the gaps.
        const int step =
            (reversed ? -main.marginBefore(child) : main.size(child) + main.marginAfter(child)) + m_spacing;
        pos = mainPos + step;
        sum += step;
    }

    if(m_fitChildren) {
        // Each child added a spacing, including the last, which has no neighbour after it, so one
        // is taken off. The forward example above sums to 30 and needs 25 plus the parent's
        // paddings.
        const int needed = main.paddingBefore(parent) + main.paddingAfter(parent) + sum - m_spacing;
        // Once the parent has the needed length no further event is queued, which lets repeated
        // updates come to rest.
        if(needed != main.size(parent)) {
            if(vertical)
                fitParentLater(std::nullopt, needed);
            else
                fitParentLater(needed, std::nullopt);
        }
    }
    return changed;
}
