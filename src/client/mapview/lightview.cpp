#include <client/mapview/lightview.h>

void LightView::addLightSource(const Point& center, float scale, const Light& light)
{
    m_sources.push_back({center, scale, light});
}
