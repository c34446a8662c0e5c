/*
 * Draws an item fitted to the widget and lays its count, its id or its critter over it. Most item
 * setters forward straight to m_item and keep nothing when there is none, so the item has to be
 * there before its count or colour order is set. A foreground draw goes from back to front:
 * background, image, item, item texts, critter, then border, icon and the widget's own text. The
 * critter is drawn through a private creature that is kept between draws and made again when its
 * look changes.
 */
#include <client/mapview/uiitem.h>

#include <client/appearance/thingtype.h>
#include <client/world/creature.h>
#include <client/world/item.h>

#include <framework/document/krmlnode.h>
#include <framework/graphics/bitmapfont.h>
#include <framework/graphics/drawemit.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

namespace {

// Items whose count-or-subtype counts charges.
constexpr auto ChargeableAttr = static_cast<ThingAttr>(254);
const Color CountColor(231, 231, 231, 255);
// The size an item is fitted as at least, in pixels.
constexpr int MinimumItemSize = 32;
// Where and how large a companion ball is drawn, beside the item's own spot.
const Point CritballShift(13, 10);
constexpr float CritballScale = 0.7f;
constexpr float CritterScale = 0.75f;
// Position x of an item that lies in a container or an inventory slot.
constexpr int OffTheMap = 65535;

using ItemKeyHandler = std::function<void(UIItem&, const KRMLNodePtr&)>;
// One row per item key of a style node, acting in document order.
const std::pair<std::string_view, ItemKeyHandler> ItemKeys[] = {
    {"item-id", [](UIItem& w, const KRMLNodePtr& n) { w.setItemId(n->value<int>()); }},
    {"item-count", [](UIItem& w, const KRMLNodePtr& n) { w.setItemCount(n->value<int>()); }},
    {"item-visible", [](UIItem& w, const KRMLNodePtr& n) { w.setItemVisible(n->value<bool>()); }},
    {"virtual", [](UIItem& w, const KRMLNodePtr& n) { w.setVirtual(n->value<bool>()); }},
    {"show-id", [](UIItem& w, const KRMLNodePtr& n) { w.setShowId(n->value<bool>()); }},
    {"show-cout", [](UIItem& w, const KRMLNodePtr& n) { w.setShowCount(n->value<bool>()); }},
};

}

UIItem::UIItem()
{
    setDraggable(true);
}

void UIItem::setItemId(int id)
{
    // The item is changed in place, so an item handed in by setItem takes the new id itself. With
    // no item and id 0 nothing is made.
    if(m_item && id != 0)
        m_item->setId(static_cast<std::uint32_t>(id));
    else if(m_item)
        m_item = nullptr;
    else if(id != 0)
        m_item = Item::create(id);
    m_critterPicture = nullptr;
    m_picturedLookType = -1;
    m_picturedColorOrder = -1;
}

int UIItem::getItemId() const
{
    // 0 stands for no item, the same value with which setItemId drops one.
    return m_item ? static_cast<int>(m_item->getId()) : 0;
}

void UIItem::setItemCount(int count)
{
    // A count set while there is no item is lost, not kept for a later one.
    if(m_item)
        m_item->setCount(count);
}

int UIItem::getItemCount() const
{
    return m_item ? m_item->getCount() : 0;
}

int UIItem::getItemSubType() const
{
    return m_item ? m_item->getSubType() : 0;
}

void UIItem::setColorOrder(std::uint8_t colorOrder)
{
    if(m_item)
        m_item->setColorOrder(colorOrder);
}

std::uint8_t UIItem::getColorOrder() const
{
    return m_item ? static_cast<std::uint8_t>(m_item->getColorOrder()) : 0;
}

void UIItem::xPatternForceSet(int xPattern)
{
    if(m_item)
        m_item->setForcedXPattern(xPattern);
}

void UIItem::onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // Order matters on a widget without an item: item-count placed ahead of item-id finds nothing
    // to set.
    for(const KRMLNodePtr& node : styleNode->children())
        for(const auto& [key, apply] : ItemKeys)
            if(node->tag() == key)
                apply(*this, node);
}

bool UIItem::showsCritball() const
{
    // Reads m_item without a check, so the caller must know there is one.
    return !m_virtual && m_item->isCritball() && m_item->getPosition().x == OffTheMap;
}

void UIItem::drawSelf(Fw::DrawPane drawPane)
{
    if(!(drawPane & Fw::ForegroundPane))
        return;
    const Rect rect = m_rect;
    // The faintest alpha of an 8-bit colour, 1/255 or about 0.0039, still passes; only a
    // background that is in effect fully transparent is skipped.
    if(getBackgroundColor().aF() > 0.003f)
        drawBackground(rect);
    drawImage(rect);

    if(m_itemVisible && m_item) {
        const Rect padding = getPaddingRect();
        // The minimum keeps small items from being blown up to fill the widget: in a 64 pixel
        // square a 20 pixel item is scaled by 2, as a 32 pixel one is, and a 64 pixel item by 1.
        const int size = std::max(MinimumItemSize, m_item->getExactSize(0, 0, 0, 0, 0));
        // The smaller of the two ratios, so the item fits both ways in a padding rectangle that is
        // not square.
        const float scale = std::min(static_cast<float>(padding.height()) / static_cast<float>(size),
                                     static_cast<float>(padding.width()) / static_cast<float>(size));
        const Point displacement = m_item->getDisplacement();
        // Anchored at the lower right corner; the 1 steps past the inclusive edge. With no
        // displacement and a padding rectangle from 0 to 63 the scale is 2 and the result is 64 -
        // 64 = 0, the upper left corner.
        const Point dest(padding.right() + 1 + static_cast<int>((displacement.x - 32) * scale),
                         padding.bottom() + 1 + static_cast<int>((displacement.y - 32) * scale));
        emitSetColor(getColor());
        const bool critball = showsCritball();
        // The shift is in screen pixels and does not grow with the scale, while the ball's own
        // size does.
        if(critball)
            m_item->draw(dest + CritballShift, scale * CritballScale, true, nullptr);
        else
            m_item->draw(dest, scale, true, nullptr);

        const BitmapFontPtr font = getFontObject();
        const ThingType* type = m_item->rawGetThingType();
        const int stored = m_item->getStoredCount();
        // A single item shows no number, and neither does an item of a kind that cannot stack or
        // hold charges, whatever its stored count.
        if(font && type && (type->hasAttr(ThingAttrStackable) || type->hasAttr(ChargeableAttr)) && stored > 1) {
            emitSetColor(CountColor);
            if(m_showCount)
                font->drawText(std::to_string(stored),
                               Rect(Point(rect.left(), rect.top()), Point(rect.right() - 3, rect.bottom())),
                               Fw::AlignBottomRight);
        }
        // The font is checked here because drawCritball uses it unchecked.
        if(critball && font)
            drawCritball(rect);
        if(m_showId && font)
            font->drawText(std::to_string(m_item->getServerId()), rect, Fw::AlignBottomRight);
    }

    // Drawn after the item so that they lie on top of it.
    drawBorder(rect);
    drawIcon(rect);
    drawText(rect);
}

void UIItem::drawCritball(const Rect& rect)
{
    // The level is green while the critter has health left and red at zero.
    emitSetColor(m_item->getCritterHP() != 0 ? Color::lightGreen : Color::lightRed);
    getFontObject()->drawText(std::to_string(m_item->getCritterLevel()),
                              Rect(Point(rect.left(), rect.top()), Point(rect.right(), rect.bottom() + 2)),
                              Fw::AlignTopCenter);
    // Puts the widget's colour back after the level text, before the critter is drawn.
    emitSetColor(getColor());

    const int lookType = m_item->getCritterOutfit();
    const int colorOrder = m_item->getCritterColorOrder();
    // setItem swaps the item without dropping the picture, so the look is compared at each draw.
    // Another ball with the same look type and colour order reuses the picture.
    if(!m_critterPicture || m_picturedLookType != lookType || m_picturedColorOrder != colorOrder) {
        m_critterPicture = CreaturePtr(new Creature);
        Outfit outfit;
        outfit.setId(lookType);
        m_critterPicture->setOutfit(outfit);
        m_critterPicture->setColorOrder(static_cast<std::uint16_t>(colorOrder));
        m_picturedLookType = lookType;
        m_picturedColorOrder = colorOrder;
    }
    // The lower left quarter of the widget.
    const Rect quarter(Point(rect.left() + 2, (rect.top() + rect.bottom()) / 2 - 6),
                       Point((rect.left() + rect.right()) / 2 + 6, rect.bottom() - 2));
    // In a widget from (0, 0) to (63, 63) the rectangle runs from (2, 25) to (37, 61), reaching
    // six pixels past the middle both ways.
    m_critterPicture->drawOutfit(quarter, true, Krc::South, false, 0, false, CritterScale, 0.0f, true, true, -1);
}
