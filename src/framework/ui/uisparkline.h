#pragma once

#include <framework/ui/uiwidget.h>

#include <deque>

class UISparkline;
using UISparklinePtr = stdext::shared_object_ptr<UISparkline>;

// A small live chart: the last samples pushed, drawn as a stepped line across the padding rectangle over the
// widget's own look, scaled to a fixed range or to the samples' own.
//
// Logic thread only.
class UISparkline : public UIWidget {
public:
    static constexpr int MinSamples = 2;
    static constexpr int MaxSamples = 4096;

    void drawSelf(Fw::DrawPane drawPane) override;

    // Non-finite values are dropped.
    void pushSample(float value);
    void clearSamples() { m_samples.clear(); }
    void setMaxSamples(int maxSamples);
    int getMaxSamples() const { return m_maxSamples; }
    int getSampleCount() const { return static_cast<int>(m_samples.size()); }
    // Either bound turns the automatic range off.
    void setMinValue(float value);
    void setMaxValue(float value);
    float getMinValue() const { return m_minValue; }
    float getMaxValue() const { return m_maxValue; }
    void setAutoRange(bool autoRange) { m_autoRange = autoRange; }
    bool isAutoRange() const { return m_autoRange; }
    void setLineColor(const Color& color) { m_lineColor = color; }
    void setLineColorRGBA(int r, int g, int b, int a) { m_lineColor = Color(r, g, b, a); }
    const Color& getLineColor() const { return m_lineColor; }
    void setLineWidth(int width);
    int getLineWidth() const { return m_lineWidth; }
    float getCurrentValue() const { return m_samples.empty() ? 0.0f : m_samples.back(); }
    float getMinSample() const;
    float getMaxSample() const;

protected:
    void onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode) override;

private:
    void trim();
    void emitBar(const Rect& bar) const;

    std::deque<float> m_samples;
    int m_maxSamples = 60;
    bool m_autoRange = true;
    float m_minValue = 0.0f;
    float m_maxValue = 0.0f;
    Color m_lineColor{0.4f, 1.0f, 0.4f, 1.0f};
    int m_lineWidth = 1;
};
