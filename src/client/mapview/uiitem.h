#pragma once

#include <client/world/declarations.h>

#include <framework/ui/uiwidget.h>

class UIItem;
using UIItemPtr = stdext::shared_object_ptr<UIItem>;

// Shows one item scaled into the padding rectangle with its count in the corner: an item of the world, or a
// private one made from an id. A companion ball held outside the map is drawn smaller, with its critter's level
// on top and the critter's outfit in the lower left quarter, unless the widget is virtual.
//
// Logic thread only.
class UIItem : public UIWidget {
public:
    UIItem();

    void drawSelf(Fw::DrawPane drawPane) override;

    // With an item, a non-zero id changes it and 0 drops it; without one, a non-zero id makes a private item.
    // Either way the critter picture is made again at the next draw.
    void setItemId(int id);
    void clearItem() { setItemId(0); }
    int getItemId() const;
    void setItem(const ItemPtr& item) { m_item = item; }
    ItemPtr getItem() const { return m_item; }
    // The count and the subtype are one value of the item.
    void setItemCount(int count);
    void setItemSubType(int subType) { setItemCount(subType); }
    int getItemCount() const;
    int getItemSubType() const;
    void setItemVisible(bool visible) { m_itemVisible = visible; }
    bool isItemVisible() const { return m_itemVisible; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    bool isVirtual() const { return m_virtual; }
    void setShowCount(bool showCount) { m_showCount = showCount; }
    void setShowId(bool showId) { m_showId = showId; }
    void setColorOrder(std::uint8_t colorOrder);
    std::uint8_t getColorOrder() const;
    void xPatternForceSet(int xPattern);

protected:
    void onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode) override;

private:
    // Whether the item is a companion ball held outside the map, drawn with its critter.
    bool showsCritball() const;
    void drawCritball(const Rect& rect);

    ItemPtr m_item;
    bool m_virtual = false;
    bool m_itemVisible = true;
    bool m_showId = false;
    bool m_showCount = true;
    CreaturePtr m_critterPicture;
    int m_picturedLookType = -1;
    int m_picturedColorOrder = -1;
};
