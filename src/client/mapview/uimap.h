#pragma once

#include <client/mapview/mapview.h>

#include <framework/ui/uiwidget.h>

class UIMap;
using UIMapPtr = stdext::shared_object_ptr<UIMap>;

// Shows the game world through one map view: it keeps the map rectangle (where the world is drawn, framed by
// one black pixel), the view's visible dimension and its optimized size in step with the widget's geometry and
// its zoom (the visible height in tiles), turns screen points into positions and tiles, and draws the view at
// once or, while the render worker records the frame, as a bundle the graphics thread replays.
//
// Logic thread only.
class UIMap : public UIWidget {
public:
    static constexpr int ThumbnailDefaultWidth = 256;
    static constexpr int ThumbnailDefaultHeight = 192;
    static constexpr int ThumbnailMaxSide = 4096;

    UIMap();
    ~UIMap() override;

    void drawSelf(Fw::DrawPane drawPane) override;

    bool setZoom(int zoom);
    bool zoomIn();
    bool zoomOut();
    int getZoom() const { return m_zoom; }
    void setMaxZoomIn(int maxZoomIn) { m_maxZoomIn = maxZoomIn; }
    int getMaxZoomIn() const { return m_maxZoomIn; }
    void setMaxZoomOut(int maxZoomOut) { m_maxZoomOut = maxZoomOut; }
    int getMaxZoomOut() const { return m_maxZoomOut; }

    void setVisibleDimension(const Size& visibleDimension);
    Size getVisibleDimension() const { return m_mapView->getVisibleDimension(); }
    void setKeepAspectRatio(bool enable);
    bool isKeepAspectRatioEnabled() const { return m_keepAspectRatio; }
    void setLimitVisibleRange(bool limit);
    bool isLimitVisibleRangeEnabled() const { return m_limitVisibleRange; }
    Rect getMapRect() const { return m_mapRect; }

    void movePixels(int x, int y) { m_mapView->move(x, y); }
    Position getPosition(const Point& point) const;
    TilePtr getTile(const Point& point) const;
    bool saveThumbnail(const std::string& name, int width, int height);
    // The widget takes the fade-out first, the view the fade-in.
    void setMapShader(const PainterShaderProgramPtr& shader, float fadeOut, float fadeIn)
    {
        m_mapView->setShader(shader, fadeIn, fadeOut);
    }
    PainterShaderProgramPtr getMapShader() const { return m_mapView->getShader(); }
    // Add (true) or keep the brightest (false) where lights meet; nothing while lights are off.
    void setAddLightMethod(bool add);
    void bindStreamSession(const StreamSessionPtr& session) { m_mapView->bindStreamSession(session); }
    void unbindStreamSession() { m_mapView->unbindStreamSession(); }

    void followCreature(const CreaturePtr& creature) { m_mapView->followCreature(creature); }
    CreaturePtr getFollowingCreature() const { return m_mapView->getFollowingCreature(); }
    void setCameraPosition(const Position& position) { m_mapView->setCameraPosition(position); }
    Position getCameraPosition() const { return m_mapView->getCameraPosition(); }
    void setViewMode(MapView::ViewMode mode) { m_mapView->setViewMode(mode); }
    MapView::ViewMode getViewMode() const { return m_mapView->getViewMode(); }
    void setAutoViewMode(bool enable) { m_mapView->setAutoViewMode(enable); }
    bool isAutoViewModeEnabled() const { return m_mapView->isAutoViewModeEnabled(); }
    void setDrawFlags(Krc::DrawFlags flags) { m_mapView->setDrawFlags(flags); }
    Krc::DrawFlags getDrawFlags() const { return m_mapView->getDrawFlags(); }
    void setMultifloor(bool enable) { m_mapView->setMultifloor(enable); }
    bool isMultifloor() const { return m_mapView->isMultifloor(); }
    void setAnimated(bool enable) { m_mapView->setAnimated(enable); }
    bool isAnimating() const { return m_mapView->isAnimating(); }
    void setDrawTexts(bool enable) { m_mapView->setDrawTexts(enable); }
    bool isDrawingTexts() const { return m_mapView->isDrawingTexts(); }
    void setDrawNames(bool enable) { m_mapView->setDrawNames(enable); }
    bool isDrawingNames() const { return m_mapView->isDrawingNames(); }
    void setDrawHealthBars(bool enable) { m_mapView->setDrawHealthBars(enable); }
    bool isDrawingHealthBars() const { return m_mapView->isDrawingHealthBars(); }
    void setDrawLargeGrounds(bool enable) { m_mapView->setDrawLargeGrounds(enable); }
    void setDrawLights(bool enable) { m_mapView->setDrawLights(enable); }
    bool isDrawingLights() const { return m_mapView->isDrawingLights(); }
    void setMinimumAmbientLight(float intensity) { m_mapView->setMinimumAmbientLight(intensity); }
    float getMinimumAmbientLight() const { return m_mapView->getMinimumAmbientLight(); }
    Size getOptimizedSize() const { return m_mapView->getOptimizedSize(); }
    float getAspectRatio() const { return m_aspectRatio; }

    const MapViewPtr& getMapView() const { return m_mapView; }

protected:
    void onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;

private:
    void updateMapSize();
    void updateVisibleDimension();

    int m_zoom;
    MapViewPtr m_mapView;
    Rect m_mapRect{0, 0, 1, 1};
    float m_aspectRatio;
    bool m_keepAspectRatio = true;
    bool m_limitVisibleRange = false;
    int m_maxZoomIn = 3;
    int m_maxZoomOut = 513;
};
