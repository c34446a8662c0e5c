#pragma once

#include <framework/ui/uilayout.h>
#include <framework/util/size.h>

// Places the visible children into equal cells, row by row, left to right, each resized to its cell less its
// margins. The columns are fixed or, with flow, as many as the width holds.
class UIGridLayout : public UILayout {
public:
    explicit UIGridLayout(UIWidgetPtr parentWidget);

    void applyStyle(const KRMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr&) override { update(); }
    void removeWidget(const UIWidgetPtr&) override { update(); }
    bool isUIGridLayout() const override { return true; }

    void setCellSize(const Size& size);
    void setCellWidth(int width);
    void setCellHeight(int height);
    void setCellSpacing(int spacing);
    void setNumColumns(int columns);
    void setNumLines(int lines);
    void setAutoSpacing(bool autoSpacing);
    void setFitChildren(bool fitChildren);
    void setFlow(bool flow);

    Size getCellSize() const { return m_cellSize; }
    int getCellSpacing() const { return m_cellSpacing; }
    int getNumColumns() const { return m_numColumns; }
    int getNumLines() const { return m_numLines; }

protected:
    bool internalUpdate() override;

private:
    // The columns of this update; may rewrite the stored columns and lines (flow) and the spacing.
    int columnsFor(int areaWidth, int childCount, int& spacing);

    Size m_cellSize{16, 16};
    int m_cellSpacing = 0;
    int m_numColumns = 1;
    // 0: no limit.
    int m_numLines = 0;
    bool m_autoSpacing = false;
    bool m_fitChildren = false;
    bool m_flow = false;
};
