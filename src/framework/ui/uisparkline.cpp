/*
 * Keeps a bounded queue of recent samples and draws it as bars inside the padding rectangle. Style
 * keys and callers go through the same setters, so the limits on sample count and line width hold
 * for both. drawSelf settles the value range, maps each sample to a pixel and hands the rectangles
 * to emitBar, which queues them when a draw queue is active and paints them directly otherwise.
 */
#include <framework/ui/uisparkline.h>

#include <framework/document/krmlnode.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueueitem.h>
#include <framework/graphics/painter.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace {
using SparklineKeyHandler = std::function<void(UISparkline&, const KRMLNodePtr&)>;

// One row per sparkline key of a style node, acting in document order.
const std::unordered_map<std::string_view, SparklineKeyHandler>& sparklineKeys()
{
    // Built once and shared by all sparklines; the keys are literals, so the views into them stay
    // valid. Order in the style matters: "auto-range: true" followed by "min-value" ends with the
    // automatic range off.
    static const std::unordered_map<std::string_view, SparklineKeyHandler> keys = {
        {"line-color", [](UISparkline& w, const KRMLNodePtr& n) { w.setLineColor(n->value<Color>()); }},
        {"max-samples", [](UISparkline& w, const KRMLNodePtr& n) { w.setMaxSamples(n->value<int>()); }},
        {"line-width", [](UISparkline& w, const KRMLNodePtr& n) { w.setLineWidth(n->value<int>()); }},
        {"min-value", [](UISparkline& w, const KRMLNodePtr& n) { w.setMinValue(n->value<float>()); }},
        {"max-value", [](UISparkline& w, const KRMLNodePtr& n) { w.setMaxValue(n->value<float>()); }},
        {"auto-range", [](UISparkline& w, const KRMLNodePtr& n) { w.setAutoRange(n->value<bool>()); }},
    };
    return keys;
}

// A range narrower than this is widened around its low end.
constexpr float MinRange = 0.000001f;
}

void UISparkline::pushSample(float value)
{
    // A NaN or an infinity would spoil the minimum and maximum and leave yOf without a usable
    // pixel row.
    if(!std::isfinite(value))
        return;
    m_samples.push_back(value);
    trim();
}

void UISparkline::setMaxSamples(int maxSamples)
{
    // A line needs two points, so the lower limit is two. Lowering the limit drops the surplus at
    // once, oldest samples first.
    m_maxSamples = std::clamp(maxSamples, MinSamples, MaxSamples);
    trim();
}

void UISparkline::trim()
{
    while(static_cast<int>(m_samples.size()) > m_maxSamples)
        m_samples.pop_front();
}

void UISparkline::setMinValue(float value)
{
    m_minValue = value;
    m_autoRange = false;
}

void UISparkline::setMaxValue(float value)
{
    m_maxValue = value;
    m_autoRange = false;
}

void UISparkline::setLineWidth(int width)
{
    m_lineWidth = std::clamp(width, 1, 4);
}

float UISparkline::getMinSample() const
{
    return m_samples.empty() ? 0.0f : *std::min_element(m_samples.begin(), m_samples.end());
}

float UISparkline::getMaxSample() const
{
    return m_samples.empty() ? 0.0f : *std::max_element(m_samples.begin(), m_samples.end());
}

void UISparkline::onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    applyStyleLines(styleNode, [this](const KRMLNodePtr& node) {
        const auto it = sparklineKeys().find(node->tag());
        if(it == sparklineKeys().end())
            return false;
        it->second(*this, node);
        return true;
    });
}

void UISparkline::emitBar(const Rect& bar) const
{
    // A queued rectangle carries its own colour, while the painter uses the colour drawSelf set
    // beforehand.
    if(const DrawQueuePtr queue = g_drawQueue)
        queue->addItem<DrawQueueItemFilledRect>(bar, m_lineColor);
    else
        g_painter->drawFilledRect(bar);
}

void UISparkline::drawSelf(Fw::DrawPane drawPane)
{
    if(!(drawPane & Fw::ForegroundPane))
        return;
    UIWidget::drawSelf(drawPane);
    const int count = static_cast<int>(m_samples.size());
    const Rect area = getPaddingRect();
    if(count <= 1 || area.right() <= area.left() || area.bottom() <= area.top())
        return;
    if(!g_drawQueue && !g_painter)
        return;

    float low = m_autoRange ? (m_samples.empty() ? 0.0f : getMinSample()) : m_minValue;
    float high = m_autoRange ? getMaxSample() : m_maxValue;
    // A flat chart would make yOf divide by zero. If all samples are 5, the range becomes 4.5 to
    // 5.5 and the line runs at mid-height.
    if(high - low < MinRange) {
        high = low + 0.5f;
        low -= 0.5f;
    }
    const float areaHeight = static_cast<float>(area.bottom() - area.top());
    const float areaWidth = static_cast<float>(area.right() - area.left());
    // Rows grow downwards, so the value is subtracted from the bottom. With rows 10 to 110 and a
    // range of 0 to 10, 2.5 lands on row 85; values outside the range stick to the edge.
    const auto yOf = [&](float v) {
        return area.bottom() - static_cast<int>((std::clamp(v, low, high) - low) / (high - low) * areaHeight);
    };

    Color savedColor;
    float savedOpacity = 1.0f;
    // Direct painting changes shared painter state, so it is saved here and put back after the
    // loop. The line's alpha is multiplied by the opacity already in force.
    if(!g_drawQueue) {
        savedColor = g_painter->getColor();
        savedOpacity = g_painter->getOpacity();
        g_painter->setColor(m_lineColor);
        g_painter->setOpacity(m_lineColor.aF() * savedOpacity);
    }
    const int w = m_lineWidth;
    Point previous(area.left(), yOf(m_samples[0]));
    for(int i = 1; i < count; ++i) {
        // Dividing by count - 1 puts the first sample on the left edge and the last on the right.
        // Five samples over a width of 100 sit 25 pixels apart.
        const int x = area.left() + static_cast<int>(static_cast<float>(i) / static_cast<float>(count - 1) * areaWidth);
        const int y = yOf(m_samples[i]);
        emitBar(Rect(Point(x, std::min(previous.y, y)), Point(x + w - 1, std::max(previous.y, y))));
        if(x > previous.x + w)
            emitBar(Rect(Point(previous.x, y), Point(x + w - 1, y + w - 1)));
        previous = Point(x, y);
    }
    if(!g_drawQueue) {
        g_painter->setColor(savedColor);
        g_painter->setOpacity(savedOpacity);
    }
}
