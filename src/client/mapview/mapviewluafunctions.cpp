/*
 * Publishes the minimap object, the game's widget classes and the map anchor layout to Lua through
 * g_lua, so that scripts can create and drive them. Each widget follows one order: the class is
 * registered with UIWidget as its base, a create function is added, then the methods, each tied to
 * a script name given as a string. Script calls on a widget then go to the C++ method of that
 * object, except that UIMap's drawSelf passes through a handler which first asks g_ui whether a
 * draw is running. The two public functions share g_lua and nothing else.
 */
#include <client/mapview/mapviewluafunctions.h>
#include <client/mapview/minimap.h>
#include <client/mapview/uicreature.h>
#include <client/mapview/uiitem.h>
#include <client/mapview/uimap.h>
#include <client/mapview/uimapanchorlayout.h>
#include <client/mapview/uiminimap.h>
#include <client/mapview/uiprogressrect.h>
#include <client/world/creature.h>
#include <client/world/item.h>
#include <client/world/luavaluecasts_world.h>

#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uimanager.h>

// Binds methods of the one global g_minimap object, so scripts call them on that name without
// creating anything. Each binding is given the object's address, so g_minimap has to stay alive
// for as long as scripts can call it.
void registerMinimapLuaFunctions()
{
    // The name comes first because the bindings below attach to it by the same string. The
    // compiler does not compare these strings, so a misspelled one would only show when a script
    // runs.
    g_lua.registerSingletonClass("g_minimap");
    g_lua.bindSingletonFunction("g_minimap", "clean", &Minimap::clean, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "loadImage", &Minimap::loadImage, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "saveImage", &Minimap::saveImage, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "loadKrmm", &Minimap::loadKrmm, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "saveKrmm", &Minimap::saveKrmm, &g_minimap);
}

namespace {

// The register helpers in this unnamed namespace can be reached only through
// registerGameWidgetLuaFunctions. A new widget therefore needs a helper here and a call there, or
// scripts never see it.
void registerItemWidget()
{
    // UIWidget is the base, so its own registration has to be done before this runs; the UIItem
    // class in turn has to exist before functions are added to it.
    g_lua.registerClass<UIItem, UIWidget>();
    // The new object goes straight into a UIItemPtr, so it is owned from the start and the
    // script's reference keeps it alive. No parent is passed: placing the widget in the tree is
    // left to the script.
    g_lua.bindClassStaticFunction<UIItem>("create", [] { return UIItemPtr(new UIItem); });
    // Scripts depend on the string, not on the C++ name. Renaming the method means changing the
    // pointer alone, while changing the string breaks the scripts that use it.
    g_lua.bindClassMemberFunction<UIItem>("setItemId", &UIItem::setItemId);
    g_lua.bindClassMemberFunction<UIItem>("setItemCount", &UIItem::setItemCount);
    g_lua.bindClassMemberFunction<UIItem>("setItemSubType", &UIItem::setItemSubType);
    g_lua.bindClassMemberFunction<UIItem>("setItemVisible", &UIItem::setItemVisible);
    // The plain member pointer works while the method has a single signature; adding an overload
    // would make the name ambiguous here and call for a cast that picks one.
    g_lua.bindClassMemberFunction<UIItem>("setItem", &UIItem::setItem);
    g_lua.bindClassMemberFunction<UIItem>("setVirtual", &UIItem::setVirtual);
    g_lua.bindClassMemberFunction<UIItem>("clearItem", &UIItem::clearItem);
    g_lua.bindClassMemberFunction<UIItem>("getItemId", &UIItem::getItemId);
    g_lua.bindClassMemberFunction<UIItem>("getItemCount", &UIItem::getItemCount);
    g_lua.bindClassMemberFunction<UIItem>("getItemSubType", &UIItem::getItemSubType);
    g_lua.bindClassMemberFunction<UIItem>("getItem", &UIItem::getItem);
    g_lua.bindClassMemberFunction<UIItem>("isVirtual", &UIItem::isVirtual);
    g_lua.bindClassMemberFunction<UIItem>("isItemVisible", &UIItem::isItemVisible);
    // No query for this switch is bound here, unlike the item's visibility or its virtual flag, so
    // a script that needs the value later must remember it.
    g_lua.bindClassMemberFunction<UIItem>("setShowCount", &UIItem::setShowCount);
    g_lua.bindClassMemberFunction<UIItem>("xPatternForceSet", &UIItem::xPatternForceSet);
    g_lua.bindClassMemberFunction<UIItem>("getColorOrder", &UIItem::getColorOrder);
    g_lua.bindClassMemberFunction<UIItem>("setColorOrder", &UIItem::setColorOrder);
}

void registerCreatureWidget()
{
    // The create function and the methods below are stored under UICreature, so this registration
    // cannot move below them.
    g_lua.registerClass<UICreature, UIWidget>();
    g_lua.bindClassStaticFunction<UICreature>("create", [] { return UICreaturePtr(new UICreature); });
    g_lua.bindClassMemberFunction<UICreature>("setCreature", &UICreature::setCreature);
    // The outfit, the animation phase and the resize factor have setters but no getters in this
    // list; the creature and the fixed size can be read back.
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

// drawSelf(pane) from Lua: the widget paints only inside the widget tree's own draw, on the thread that runs it;
// at any other time there is nothing to paint into, and the call is refused.
int drawSelfInFrame(LuaInterface* lua)
{
    // Arguments are read by stack slot: slot 1 holds the object the method was called on, slot 2
    // the first argument written in the script. Both are taken into locals before the stack is
    // emptied.
    const auto pane = lua->castValue<Fw::DrawPane>(2);
    const UIMapPtr map = lua->castValue<UIMapPtr>(1);
    // Clears the whole stack, including surplus arguments a script may have passed. The map stays
    // usable because the local UIMapPtr holds its own reference.
    lua->pop(lua->getTop());
    // Tested before the rendering state, so a nil object raises a Lua error even when no draw is
    // running.
    if(!map)
        throw LuaException("failed to call a member function because the passed object is nil");
    // A call at the wrong time is logged and dropped instead of thrown, so the calling script
    // carries on after it.
    if(!g_ui.isRendering()) {
        g_logger.error("UIMap drawSelf: called outside the widget tree's draw, nothing drawn");
        return 0;
    }
    // Virtual: the override of the object's own class draws.
    map->drawSelf(pane);
    // The return value is the number of results left on the Lua stack. Nothing was pushed, so it
    // is 0 here as on the refused path.
    return 0;
}

// Binds the map widget in groups: creation and drawing, then movement and settings, then the
// queries, and at the end the stream session pair and the thumbnail call.
void registerMapWidget()
{
    g_lua.registerClass<UIMap, UIWidget>();
    g_lua.bindClassStaticFunction<UIMap>("create", [] { return UIMapPtr(new UIMap); });
    // registerClassMemberFunction takes a raw handler that works on the Lua stack itself. Binding
    // &UIMap::drawSelf like the methods below would let scripts reach the draw without the
    // isRendering test.
    g_lua.registerClassMemberFunction<UIMap>("drawSelf", drawSelfInFrame);
    g_lua.bindClassMemberFunction<UIMap>("movePixels", &UIMap::movePixels);
    g_lua.bindClassMemberFunction<UIMap>("setZoom", &UIMap::setZoom);
    g_lua.bindClassMemberFunction<UIMap>("zoomIn", &UIMap::zoomIn);
    g_lua.bindClassMemberFunction<UIMap>("zoomOut", &UIMap::zoomOut);
    g_lua.bindClassMemberFunction<UIMap>("followCreature", &UIMap::followCreature);
    g_lua.bindClassMemberFunction<UIMap>("setCameraPosition", &UIMap::setCameraPosition);
    g_lua.bindClassMemberFunction<UIMap>("setMaxZoomIn", &UIMap::setMaxZoomIn);
    g_lua.bindClassMemberFunction<UIMap>("setMaxZoomOut", &UIMap::setMaxZoomOut);
    g_lua.bindClassMemberFunction<UIMap>("setMultifloor", &UIMap::setMultifloor);
    g_lua.bindClassMemberFunction<UIMap>("setVisibleDimension", &UIMap::setVisibleDimension);
    g_lua.bindClassMemberFunction<UIMap>("setViewMode", &UIMap::setViewMode);
    g_lua.bindClassMemberFunction<UIMap>("setAutoViewMode", &UIMap::setAutoViewMode);
    g_lua.bindClassMemberFunction<UIMap>("setDrawFlags", &UIMap::setDrawFlags);
    g_lua.bindClassMemberFunction<UIMap>("setDrawTexts", &UIMap::setDrawTexts);
    g_lua.bindClassMemberFunction<UIMap>("setDrawNames", &UIMap::setDrawNames);
    g_lua.bindClassMemberFunction<UIMap>("setDrawHealthBars", &UIMap::setDrawHealthBars);
    // This setter and setAddLightMethod have no matching query below; the other drawing switches
    // do.
    g_lua.bindClassMemberFunction<UIMap>("setDrawLargeGrounds", &UIMap::setDrawLargeGrounds);
    g_lua.bindClassMemberFunction<UIMap>("setDrawLights", &UIMap::setDrawLights);
    g_lua.bindClassMemberFunction<UIMap>("setAnimated", &UIMap::setAnimated);
    g_lua.bindClassMemberFunction<UIMap>("setKeepAspectRatio", &UIMap::setKeepAspectRatio);
    g_lua.bindClassMemberFunction<UIMap>("setMapShader", &UIMap::setMapShader);
    g_lua.bindClassMemberFunction<UIMap>("setMinimumAmbientLight", &UIMap::setMinimumAmbientLight);
    g_lua.bindClassMemberFunction<UIMap>("setLimitVisibleRange", &UIMap::setLimitVisibleRange);
    g_lua.bindClassMemberFunction<UIMap>("setAddLightMethod", &UIMap::setAddLightMethod);
    // Query names do not mirror the setters exactly: setDrawTexts pairs with isDrawingTexts,
    // setAnimated with isAnimating, and setAutoViewMode with isAutoViewModeEnabled. Scripts rely
    // on these spellings.
    g_lua.bindClassMemberFunction<UIMap>("isMultifloor", &UIMap::isMultifloor);
    g_lua.bindClassMemberFunction<UIMap>("getMapRect", &UIMap::getMapRect);
    g_lua.bindClassMemberFunction<UIMap>("isAutoViewModeEnabled", &UIMap::isAutoViewModeEnabled);
    g_lua.bindClassMemberFunction<UIMap>("isDrawingTexts", &UIMap::isDrawingTexts);
    g_lua.bindClassMemberFunction<UIMap>("isDrawingNames", &UIMap::isDrawingNames);
    g_lua.bindClassMemberFunction<UIMap>("isDrawingHealthBars", &UIMap::isDrawingHealthBars);
    g_lua.bindClassMemberFunction<UIMap>("isDrawingLights", &UIMap::isDrawingLights);
    g_lua.bindClassMemberFunction<UIMap>("isLimitVisibleRangeEnabled", &UIMap::isLimitVisibleRangeEnabled);
    g_lua.bindClassMemberFunction<UIMap>("isAnimating", &UIMap::isAnimating);
    g_lua.bindClassMemberFunction<UIMap>("isKeepAspectRatioEnabled", &UIMap::isKeepAspectRatioEnabled);
    g_lua.bindClassMemberFunction<UIMap>("getVisibleDimension", &UIMap::getVisibleDimension);
    g_lua.bindClassMemberFunction<UIMap>("getViewMode", &UIMap::getViewMode);
    g_lua.bindClassMemberFunction<UIMap>("getFollowingCreature", &UIMap::getFollowingCreature);
    g_lua.bindClassMemberFunction<UIMap>("getDrawFlags", &UIMap::getDrawFlags);
    g_lua.bindClassMemberFunction<UIMap>("getCameraPosition", &UIMap::getCameraPosition);
    g_lua.bindClassMemberFunction<UIMap>("getPosition", &UIMap::getPosition);
    g_lua.bindClassMemberFunction<UIMap>("getTile", &UIMap::getTile);
    g_lua.bindClassMemberFunction<UIMap>("getMaxZoomIn", &UIMap::getMaxZoomIn);
    g_lua.bindClassMemberFunction<UIMap>("getMaxZoomOut", &UIMap::getMaxZoomOut);
    g_lua.bindClassMemberFunction<UIMap>("getZoom", &UIMap::getZoom);
    g_lua.bindClassMemberFunction<UIMap>("getMapShader", &UIMap::getMapShader);
    g_lua.bindClassMemberFunction<UIMap>("getMinimumAmbientLight", &UIMap::getMinimumAmbientLight);
    g_lua.bindClassMemberFunction<UIMap>("getOptimizedSize", &UIMap::getOptimizedSize);
    g_lua.bindClassMemberFunction<UIMap>("bindStreamSession", &UIMap::bindStreamSession);
    g_lua.bindClassMemberFunction<UIMap>("unbindStreamSession", &UIMap::unbindStreamSession);
    g_lua.bindClassMemberFunction<UIMap>("saveThumbnail", &UIMap::saveThumbnail);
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
    // Unlike the lower limit above, the upper one has the same name in scripts and in C++.
    g_lua.bindClassMemberFunction<UIMinimap>("setMaxZoom", &UIMinimap::setMaxZoom);
    g_lua.bindClassMemberFunction<UIMinimap>("setCameraPosition", &UIMinimap::setCameraPosition);
    g_lua.bindClassMemberFunction<UIMinimap>("floorUp", &UIMinimap::floorUp);
    g_lua.bindClassMemberFunction<UIMinimap>("floorDown", &UIMinimap::floorDown);
    // Base tiles and label tiles each get an add call and a clear call; no call that removes a
    // single one is bound here.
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
    // The smallest of the widget bindings: a percentage that can be written and read, on top of
    // what UIWidget offers.
    g_lua.registerClass<UIProgressRect, UIWidget>();
    g_lua.bindClassStaticFunction<UIProgressRect>("create", [] { return UIProgressRectPtr(new UIProgressRect); });
    g_lua.bindClassMemberFunction<UIProgressRect>("setPercent", &UIProgressRect::setPercent);
    g_lua.bindClassMemberFunction<UIProgressRect>("getPercent", &UIProgressRect::getPercent);
}

}

// Runs each helper once. The five widget helpers do not use one another's classes as a base, so
// what each one needs beforehand is UIWidget.
void registerGameWidgetLuaFunctions()
{
    registerItemWidget();
    registerCreatureWidget();
    registerMapWidget();
    registerMinimapWidget();
    registerProgressRect();
    // Registered with its base and nothing more: no create function and no methods are added here.
    // UIAnchorLayout has to be registered before this line runs.
    g_lua.registerClass<UIMapAnchorLayout, UIAnchorLayout>();
}
