#pragma once

#include <client/mapview/uimapanchorlayout.h>
#include <client/world/position.h>

#include <framework/graphics/texture.h>
#include <framework/ui/uiwidget.h>

#include <vector>

class UIMinimap;
using UIMinimapPtr = stdext::shared_object_ptr<UIMinimap>;

// Shows g_minimap's floor around a camera square at a zoom of 2^zoom screen pixels per square. On floor 7 it
// draws a plain fill, the known area and the base pictures under the minimap, and label pictures over it that
// fade while the mouse is near. Children anchored to map squares follow the view (its map anchor layout).
//
// Logic thread only.
class UIMinimap : public UIWidget {
public:
    // A picture placed on the map, one pixel per square, with its top-left pixel on square (x, y).
    struct BaseTile {
        TexturePtr texture;
        int x = 0;
        int y = 0;
        Size size;
        // The current opacity of a label picture while it fades.
        float alpha = 1.0f;
    };

    // The widest zoom range limits may span: 2^16 pixels per square either way.
    static constexpr int ZoomLimit = 16;

    UIMinimap();

    void drawSelf(Fw::DrawPane drawPane) override;

    bool zoomIn() { return setZoom(m_zoom + 1); }
    bool zoomOut() { return setZoom(m_zoom - 1); }
    // False, changing nothing, for a zoom outside the limits.
    bool setZoom(int zoom);
    // Limits outside −16..16 are refused with a warning; the current zoom is not checked against them.
    void setMinZoom(int minZoom);
    void setMaxZoom(int maxZoom);
    int getZoom() const { return m_zoom; }
    int getMinZoom() const { return m_minZoom; }
    int getMaxZoom() const { return m_maxZoom; }
    float getScale() const { return m_scale; }

    void setCameraPosition(const Position& position);
    const Position& getCameraPosition() const { return m_cameraPosition; }
    bool floorUp();
    bool floorDown();

    Point getTilePoint(const Position& position) const;
    Rect getTileRect(const Position& position) const;
    Position getTilePosition(const Point& point) const;

    void addBaseTile(const std::string& fileName, int x, int y);
    void addLabelTile(const std::string& fileName, int x, int y);
    void clearBaseTiles();
    void clearLabelTiles() { m_labelTiles.clear(); }
    const std::vector<BaseTile>& getLabelTiles() const { return m_labelTiles; }
    const Rect& getKnownArea() const { return m_knownArea; }

    // Ties a child's edges to map squares; nothing when the widget's layout is no longer its map anchor layout.
    void anchorPosition(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge, const Position& position,
                        Fw::AnchorEdge hookedEdge);
    void fillPosition(const UIWidgetPtr& widget, const Position& position);
    void centerInPosition(const UIWidgetPtr& widget, const Position& position);

protected:
    void onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode) override;
    virtual void onZoomChange(int zoom, int oldZoom);
    virtual void onCameraPositionChange(const Position& position, const Position& oldPosition);

private:
    // Null when a style or Lua gave the widget another layout.
    UIMapAnchorLayoutPtr mapAnchorLayout() const;
    void updateMapLayout();
    bool loadTile(const std::string& fileName, const char* what, BaseTile& tile) const;
    // The screen rectangle of squares x1..x2 and y1..y2 of the map rectangle; invalid when it has no pixel.
    Rect screenRectOf(const Rect& squares, const Rect& padding, const Rect& map) const;
    void drawDefaultFill(const Rect& padding) const;
    void drawKnownArea(const Rect& padding) const;
    void drawTileSet(std::vector<BaseTile>& tiles, bool fade);

    std::vector<BaseTile> m_baseTiles;
    std::vector<BaseTile> m_labelTiles;
    Rect m_knownArea;
    Position m_cameraPosition;
    float m_scale = 1.0f;
    int m_zoom = 0;
    int m_minZoom = -5;
    int m_maxZoom = 5;
};
