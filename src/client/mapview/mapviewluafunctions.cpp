#include <client/luavaluecasts_client.h>
#include <client/mapview/mapviewluafunctions.h>
#include <client/mapview/minimap.h>
#include <client/mapview/uicreature.h>
#include <client/mapview/uiitem.h>
#include <client/mapview/uimapanchorlayout.h>
#include <client/mapview/uiminimap.h>
#include <client/mapview/uiprogressrect.h>
#include <client/world/creature.h>
#include <client/world/item.h>

#include <framework/lua/luainterface.h>

void registerMinimapLuaFunctions()
{
    g_lua.registerSingletonClass("g_minimap");
    g_lua.bindSingletonFunction("g_minimap", "clean", &Minimap::clean, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "loadImage", &Minimap::loadImage, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "saveImage", &Minimap::saveImage, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "loadKrmm", &Minimap::loadKrmm, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "saveKrmm", &Minimap::saveKrmm, &g_minimap);
}

namespace {

void registerItemWidget()
{
    g_lua.registerClass<UIItem, UIWidget>();
    g_lua.bindClassStaticFunction<UIItem>("create", [] { return UIItemPtr(new UIItem); });
    g_lua.bindClassMemberFunction<UIItem>("setItemId", &UIItem::setItemId);
    g_lua.bindClassMemberFunction<UIItem>("setItemCount", &UIItem::setItemCount);
    g_lua.bindClassMemberFunction<UIItem>("setItemSubType", &UIItem::setItemSubType);
    g_lua.bindClassMemberFunction<UIItem>("setItemVisible", &UIItem::setItemVisible);
    g_lua.bindClassMemberFunction<UIItem>("setItem", &UIItem::setItem);
    g_lua.bindClassMemberFunction<UIItem>("setVirtual", &UIItem::setVirtual);
    g_lua.bindClassMemberFunction<UIItem>("clearItem", &UIItem::clearItem);
    g_lua.bindClassMemberFunction<UIItem>("getItemId", &UIItem::getItemId);
    g_lua.bindClassMemberFunction<UIItem>("getItemCount", &UIItem::getItemCount);
    g_lua.bindClassMemberFunction<UIItem>("getItemSubType", &UIItem::getItemSubType);
    g_lua.bindClassMemberFunction<UIItem>("getItem", &UIItem::getItem);
    g_lua.bindClassMemberFunction<UIItem>("isVirtual", &UIItem::isVirtual);
    g_lua.bindClassMemberFunction<UIItem>("isItemVisible", &UIItem::isItemVisible);
    g_lua.bindClassMemberFunction<UIItem>("setShowCount", &UIItem::setShowCount);
    g_lua.bindClassMemberFunction<UIItem>("xPatternForceSet", &UIItem::xPatternForceSet);
    g_lua.bindClassMemberFunction<UIItem>("getColorOrder", &UIItem::getColorOrder);
    g_lua.bindClassMemberFunction<UIItem>("setColorOrder", &UIItem::setColorOrder);
}

void registerCreatureWidget()
{
    g_lua.registerClass<UICreature, UIWidget>();
    g_lua.bindClassStaticFunction<UICreature>("create", [] { return UICreaturePtr(new UICreature); });
    g_lua.bindClassMemberFunction<UICreature>("setCreature", &UICreature::setCreature);
    g_lua.bindClassMemberFunction<UICreature>("setOutfit", &UICreature::setOutfit);
    g_lua.bindClassMemberFunction<UICreature>("setFixedCreatureSize", &UICreature::setFixedCreatureSize);
    g_lua.bindClassMemberFunction<UICreature>("getCreature", &UICreature::getCreature);
    g_lua.bindClassMemberFunction<UICreature>("isFixedCreatureSize", &UICreature::isFixedCreatureSize);
    g_lua.bindClassMemberFunction<UICreature>("setAnimatedWalk", &UICreature::setAnimatedWalk);
    g_lua.bindClassMemberFunction<UICreature>("setAnimationEnabled", &UICreature::setAnimationEnabled);
    g_lua.bindClassMemberFunction<UICreature>("setAnimationPhase", &UICreature::setAnimationPhase);
    g_lua.bindClassMemberFunction<UICreature>("setPreviewWalking", &UICreature::setPreviewWalking);
    g_lua.bindClassMemberFunction<UICreature>("useCropSize", &UICreature::useCropSize);
    g_lua.bindClassMemberFunction<UICreature>("setResizeFactor", &UICreature::setResizeFactor);
    g_lua.bindClassMemberFunction<UICreature>("setPointAdjust", &UICreature::setPointAdjust);
}

void registerMinimapWidget()
{
    g_lua.registerClass<UIMinimap, UIWidget>();
    g_lua.bindClassStaticFunction<UIMinimap>("create", [] { return UIMinimapPtr(new UIMinimap); });
    g_lua.bindClassMemberFunction<UIMinimap>("zoomIn", &UIMinimap::zoomIn);
    g_lua.bindClassMemberFunction<UIMinimap>("zoomOut", &UIMinimap::zoomOut);
    g_lua.bindClassMemberFunction<UIMinimap>("setZoom", &UIMinimap::setZoom);
    // Spelled this way in the scripts; getMinZoom is the matching query.
    g_lua.bindClassMemberFunction<UIMinimap>("setMixZoom", &UIMinimap::setMinZoom);
    g_lua.bindClassMemberFunction<UIMinimap>("setMaxZoom", &UIMinimap::setMaxZoom);
    g_lua.bindClassMemberFunction<UIMinimap>("setCameraPosition", &UIMinimap::setCameraPosition);
    g_lua.bindClassMemberFunction<UIMinimap>("floorUp", &UIMinimap::floorUp);
    g_lua.bindClassMemberFunction<UIMinimap>("floorDown", &UIMinimap::floorDown);
    g_lua.bindClassMemberFunction<UIMinimap>("addBaseTile", &UIMinimap::addBaseTile);
    g_lua.bindClassMemberFunction<UIMinimap>("clearBaseTiles", &UIMinimap::clearBaseTiles);
    g_lua.bindClassMemberFunction<UIMinimap>("addLabelTile", &UIMinimap::addLabelTile);
    g_lua.bindClassMemberFunction<UIMinimap>("clearLabelTiles", &UIMinimap::clearLabelTiles);
    g_lua.bindClassMemberFunction<UIMinimap>("getTilePoint", &UIMinimap::getTilePoint);
    g_lua.bindClassMemberFunction<UIMinimap>("getTilePosition", &UIMinimap::getTilePosition);
    g_lua.bindClassMemberFunction<UIMinimap>("getTileRect", &UIMinimap::getTileRect);
    g_lua.bindClassMemberFunction<UIMinimap>("getCameraPosition", &UIMinimap::getCameraPosition);
    g_lua.bindClassMemberFunction<UIMinimap>("getMinZoom", &UIMinimap::getMinZoom);
    g_lua.bindClassMemberFunction<UIMinimap>("getMaxZoom", &UIMinimap::getMaxZoom);
    g_lua.bindClassMemberFunction<UIMinimap>("getZoom", &UIMinimap::getZoom);
    g_lua.bindClassMemberFunction<UIMinimap>("getScale", &UIMinimap::getScale);
    g_lua.bindClassMemberFunction<UIMinimap>("anchorPosition", &UIMinimap::anchorPosition);
    g_lua.bindClassMemberFunction<UIMinimap>("fillPosition", &UIMinimap::fillPosition);
    g_lua.bindClassMemberFunction<UIMinimap>("centerInPosition", &UIMinimap::centerInPosition);
}

void registerProgressRect()
{
    g_lua.registerClass<UIProgressRect, UIWidget>();
    g_lua.bindClassStaticFunction<UIProgressRect>("create", [] { return UIProgressRectPtr(new UIProgressRect); });
    g_lua.bindClassMemberFunction<UIProgressRect>("setPercent", &UIProgressRect::setPercent);
    g_lua.bindClassMemberFunction<UIProgressRect>("getPercent", &UIProgressRect::getPercent);
}

}

void registerGameWidgetLuaFunctions()
{
    registerItemWidget();
    registerCreatureWidget();
    registerMinimapWidget();
    registerProgressRect();
    g_lua.registerClass<UIMapAnchorLayout, UIAnchorLayout>();
}
