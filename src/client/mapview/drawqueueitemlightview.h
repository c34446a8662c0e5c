#pragma once

#include <client/mapview/lightview.h>

#include <framework/graphics/drawqueueitem.h>

// The light map's composition recorded into a frame: replayed, it draws the light view over dest from the
// frame-buffer rectangle src. It keeps its light view alive; without one it draws nothing.
class DrawQueueItemLightView : public DrawQueueItem {
public:
    DrawQueueItemLightView(const LightViewPtr& lightView, const Rect& dest, const Rect& src)
        : DrawQueueItem(nullptr, Color::white), m_lightView(lightView), m_dest(dest), m_src(src)
    {
    }

    void draw() override;

    const LightViewPtr& getLightView() const { return m_lightView; }

private:
    LightViewPtr m_lightView;
    Rect m_dest;
    Rect m_src;
};
