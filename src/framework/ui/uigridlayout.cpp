/*
 * Fills a grid of equal cells with the visible children. Style keys are dispatched through a table
 * to the setters, and each setter stores its value and calls update(), so a style with several
 * keys can lay out several times. internalUpdate() first has columnsFor() settle the column count
 * and spacing, then derives each cell from a running index of visible children. With flow,
 * columnsFor() also overwrites the stored columns and lines, so the values set by hand do not
 * survive it.
 */
#include <framework/ui/uigridlayout.h>

#include <framework/document/krmlnode.h>
#include <framework/ui/uiwidget.h>

#include <cmath>
#include <functional>
#include <string_view>

namespace {

struct GridKey {
    // Views a string literal in the table below, which outlives every use.
    std::string_view tag;
    std::function<void(UIGridLayout&, const KRMLNodePtr&)> apply;
};

// A new style key needs just a row here; applyStyle() ignores tags that match none.
const GridKey gridKeys[] = {
    {"cell-size", [](UIGridLayout& grid, const KRMLNodePtr& node) { grid.setCellSize(node->value<Size>()); }},
    {"cell-width", [](UIGridLayout& grid, const KRMLNodePtr& node) { grid.setCellWidth(node->value<int>()); }},
    {"cell-height", [](UIGridLayout& grid, const KRMLNodePtr& node) { grid.setCellHeight(node->value<int>()); }},
    {"cell-spacing", [](UIGridLayout& grid, const KRMLNodePtr& node) { grid.setCellSpacing(node->value<int>()); }},
    {"num-columns", [](UIGridLayout& grid, const KRMLNodePtr& node) { grid.setNumColumns(node->value<int>()); }},
    {"num-lines", [](UIGridLayout& grid, const KRMLNodePtr& node) { grid.setNumLines(node->value<int>()); }},
    {"fit-children", [](UIGridLayout& grid, const KRMLNodePtr& node) { grid.setFitChildren(node->value<bool>()); }},
    {"auto-spacing", [](UIGridLayout& grid, const KRMLNodePtr& node) { grid.setAutoSpacing(node->value<bool>()); }},
    {"flow", [](UIGridLayout& grid, const KRMLNodePtr& node) { grid.setFlow(node->value<bool>()); }},
};

}

UIGridLayout::UIGridLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

void UIGridLayout::applyStyle(const KRMLNodePtr& styleNode)
{
    UILayout::applyStyle(styleNode);
    for(const KRMLNodePtr& node : styleNode->children()) {
        for(const GridKey& key : gridKeys) {
            if(node->tag() == key.tag)
                key.apply(*this, node);
        }
    }
}

void UIGridLayout::setCellSize(const Size& size)
{
    m_cellSize = size;
    update();
}

void UIGridLayout::setCellWidth(int width)
{
    m_cellSize.setWidth(width);
    update();
}

void UIGridLayout::setCellHeight(int height)
{
    m_cellSize.setHeight(height);
    update();
}

void UIGridLayout::setCellSpacing(int spacing)
{
    m_cellSpacing = spacing;
    update();
}

void UIGridLayout::setNumColumns(int columns)
{
    m_numColumns = columns;
    update();
}

void UIGridLayout::setNumLines(int lines)
{
    m_numLines = lines;
    update();
}

void UIGridLayout::setAutoSpacing(bool autoSpacing)
{
    m_autoSpacing = autoSpacing;
    update();
}

void UIGridLayout::setFitChildren(bool fitChildren)
{
    m_fitChildren = fitChildren;
    update();
}

void UIGridLayout::setFlow(bool flow)
{
    m_flow = flow;
    update();
}

// Returns at least 1 on every path, because internalUpdate() divides by the result. The spacing
// passed in may be replaced, and it then applies between rows as well as columns.
int UIGridLayout::columnsFor(int areaWidth, int childCount, int& spacing)
{
    const int cellWidth = m_cellSize.width();
    int columns = m_numColumns;
    if(m_flow && cellWidth >= 1) {
        // A spacing that cancels the cell width leaves nothing to divide by: one column then.
        if(cellWidth + spacing == 0)
            return 1;
        // The last cell in a row has no spacing after it, so one is added to the width. An area of
        // 100 with cells of 30 and spacing 5 gives 105 / 35 = 3 columns.
        columns = (areaWidth + spacing) / (cellWidth + spacing);
        if(columns <= 0)
            return 1;
        m_numColumns = columns;
        // Rounded up so a partly filled line counts: 7 children in 3 columns need 3 lines.
        m_numLines = static_cast<int>(std::ceil(static_cast<float>(childCount) / static_cast<float>(columns)));
    } else if(columns <= 0) {
        return 1;
    }
    // Shares the leftover width among the gaps: 100 less 3 cells of 30 leaves 10, or 5 for each of
    // 2 gaps. A single column has no gap and would divide by zero.
    if(m_autoSpacing && columns != 1)
        spacing = (areaWidth - cellWidth * columns) / (columns - 1);
    return columns;
}

bool UIGridLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if(!parent)
        return false;

    // A copy, as handlers run by setRect may change the children.
    const UIWidgetList children = parent->getChildren();
    const Rect area = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    int spacing = m_cellSpacing;
    // Hidden children count toward the lines that flow computes.
    const int columns = columnsFor(area.width(), static_cast<int>(children.size()), spacing);
    const int cellWidth = m_cellSize.width();
    const int cellHeight = m_cellSize.height();

    int index = 0;
    int used = 0;
    bool changed = false;
    for(const UIWidgetPtr& child : children) {
        if(!child->isExplicitlyVisible())
            continue;
        // The index counts visible children, so hidden ones leave no empty cell. Index 4 in 3
        // columns is row 1, column 1.
        const int row = index / columns;
        const int column = index % columns;
        const int cellTop = row * (cellHeight + spacing);
        // Ends as the bottom of the last row reached, with no spacing after it.
        used = cellTop + cellHeight;
        const int x = area.left() + column * (cellWidth + spacing) - offset.x;
        const int y = area.top() + cellTop - offset.y;
        // The corners are inclusive, hence the - 1. A cell 30 wide at 0 with side margins of 2
        // spans 2 to 27, which is 26 wide.
        const Rect cell(
            Point(x + child->getMarginLeft(), y + child->getMarginTop()),
            Point(x + cellWidth - 1 - child->getMarginRight(), y + cellHeight - 1 - child->getMarginBottom()));
        changed |= child->setRect(cell);

        ++index;
        // Children past the limit are not touched and keep the rectangles they had.
        if(m_numLines > 0 && index >= m_numLines * m_numColumns)
            break;
    }

    if(m_fitChildren) {
        // Fits the height alone; the width is an input that decides the columns under flow.
        const int needed = parent->getPaddingTop() + parent->getPaddingBottom() + used;
        if(needed != parent->getHeight())
            fitParentLater(std::nullopt, needed);
    }
    return changed;
}
