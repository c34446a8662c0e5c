/*
 * Publishes the world, protocol and stream classes to Lua, so that scripts can query and drive
 * them by name. One function does all the work in a single pass: it registers a class, binds its
 * static functions and methods, then moves on to the next. It must run before scripts that use
 * these classes, and after Protocol has been registered, because ProtocolGame names that class as
 * its base and nothing here registers it. The quoted names are what scripts call, so a renamed C++
 * method can keep its old string, while a changed string breaks its callers.
 */
#include <client/worldluafunctions.h>

#include <client/appearance/itemtype.h>
#include <client/appearance/thingtype.h>
#include <client/protocol/luavaluecasts_protocol.h>
#include <client/protocol/protocolgame.h>
#include <client/session/streamsession.h>
#include <client/world/animatedtext.h>
#include <client/world/container.h>
#include <client/world/creaturetype.h>
#include <client/world/effect.h>
#include <client/world/house.h>
#include <client/world/item.h>
#include <client/world/localplayer.h>
#include <client/world/luavaluecasts_world.h>
#include <client/world/missile.h>
#include <client/world/monster.h>
#include <client/world/npc.h>
#include <client/world/spawn.h>
#include <client/world/statictext.h>
#include <client/world/tile.h>
#include <client/world/town.h>

#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>

namespace {

// The protocol's record readers and its position writer as Lua sees them: nil for the protocol or the message is
// refused before anything is read or written.
template <typename R, typename Message, typename... Args>
auto withMessage(R (ProtocolGame::*method)(const Message&, Args...))
{
    // The method pointer is captured by value, so the lambda stays usable after withMessage has
    // returned. A method taking a message and an int, for example, becomes a function of protocol,
    // message and int. The written return type keeps R exactly, where plain deduction would turn a
    // returned reference into a copy.
    return [method](const ProtocolGamePtr& protocol, const Message& message, Args... args) -> R {
        // Either null ends the call here with the same error. Without the test a null protocol
        // would be used as the object of the member call, which is undefined behaviour, and a null
        // message would go on into the method.
        if(!protocol || !message)
            stdext::throw_exception("a protocol and a message are needed, not nil");
        // The built-in ->* operator works on a raw pointer, so the smart pointer is unwrapped for
        // the call. The object outlives the call because the caller's reference to the smart
        // pointer is still held.
        return (protocol.get()->*method)(message, args...);
    };
}

// The const qualifier is part of a member pointer's type, so const methods need this second
// overload, and overload resolution picks between the two without help. It takes those returning
// void; a const method that returns a value matches neither overload and would fail to compile
// until one is added.
template <typename Message, typename... Args>
auto withMessage(void (ProtocolGame::*method)(const Message&, Args...) const)
{
    // No return type is spelled out because the wrapped methods return nothing.
    return [method](const ProtocolGamePtr& protocol, const Message& message, Args... args) {
        if(!protocol || !message)
            stdext::throw_exception("a protocol and a message are needed, not nil");
        (protocol.get()->*method)(message, args...);
    };
}

}

// Each class is registered after its base, whose tables it looks up by name, and then gets its functions.
void registerWorldClassLuaFunctions()
{
    // The game protocol: login, the client messages Lua may send itself, and the send throttle.
    g_lua.registerClass<ProtocolGame, Protocol>();
    // A constructor has no address that could be bound, so a lambda does the construction. The new
    // object goes straight into its pointer type, and Lua receives that pointer rather than a raw
    // one. The other create lambdas below follow the same pattern.
    g_lua.bindClassStaticFunction<ProtocolGame>("create", [] { return ProtocolGamePtr(new ProtocolGame); });
    // Proxy credentials apply to the next login, so a script has to call setProxyCredentials
    // before this and not after it.
    g_lua.bindClassMemberFunction<ProtocolGame>("login", &ProtocolGame::login);
    // The method's type is deduced from its address, which works while the name has a single
    // overload. A second C++ overload would make this line ambiguous and call for a cast. Default
    // arguments are not part of that type either, so any that a bound method declares are not
    // filled in by C++ for a Lua call.
    g_lua.bindClassMemberFunction<ProtocolGame>("sendExtendedOpcode", &ProtocolGame::sendExtendedOpcode);
    // From here to getPosition the functions are static, because withMessage returns a lambda and
    // not a method. The protocol is its explicit first argument, the message its second, and the
    // method's own arguments follow.
    g_lua.bindClassStaticFunction<ProtocolGame>("addPosition", withMessage(&ProtocolGame::addPosition));
    g_lua.bindClassStaticFunction<ProtocolGame>("setMapDescription", withMessage(&ProtocolGame::setMapDescription));
    g_lua.bindClassStaticFunction<ProtocolGame>("setFloorDescription", withMessage(&ProtocolGame::setFloorDescription));
    g_lua.bindClassStaticFunction<ProtocolGame>("setTileDescription", withMessage(&ProtocolGame::setTileDescription));
    // The const in the wrapped signature protects the pointer to the message, not the message
    // itself, so a reader can still move through the data. Scripts should therefore call the
    // readers in the order in which the records lie in the message.
    g_lua.bindClassStaticFunction<ProtocolGame>("getOutfit", withMessage(&ProtocolGame::getOutfit));
    g_lua.bindClassStaticFunction<ProtocolGame>("getThing", withMessage(&ProtocolGame::getThing));
    g_lua.bindClassStaticFunction<ProtocolGame>("getCreature", withMessage(&ProtocolGame::getCreature));
    g_lua.bindClassStaticFunction<ProtocolGame>("getItem", withMessage(&ProtocolGame::getItem));
    g_lua.bindClassStaticFunction<ProtocolGame>("getPosition", withMessage(&ProtocolGame::getPosition));
    // Switching the throttle on or off is separate from setting its limits with setThrottle, so a
    // script that wants a throttle with its own limits has both calls to make.
    g_lua.bindClassMemberFunction<ProtocolGame>("enableThrottle", &ProtocolGame::enableThrottle);
    g_lua.bindClassMemberFunction<ProtocolGame>("disableThrottle", &ProtocolGame::disableThrottle);
    g_lua.bindClassMemberFunction<ProtocolGame>("isThrottleEnabled", &ProtocolGame::isThrottleEnabled);
    // This is the one setter bound for the throttle's limits. Reading them back takes two calls,
    // getThrottleRate and getThrottleBurst, the second of which is bound further down.
    g_lua.bindClassMemberFunction<ProtocolGame>("setThrottle", &ProtocolGame::setThrottle);
    g_lua.bindClassMemberFunction<ProtocolGame>("getThrottleRate", &ProtocolGame::getThrottleRate);
    g_lua.bindClassMemberFunction<ProtocolGame>("sendChangeMapAwareRange", &ProtocolGame::sendChangeMapAwareRange);
    g_lua.bindClassMemberFunction<ProtocolGame>("sendTvUse", &ProtocolGame::sendTvUse);
    g_lua.bindClassMemberFunction<ProtocolGame>("sendTvStop", &ProtocolGame::sendTvStop);
    g_lua.bindClassMemberFunction<ProtocolGame>("sendStreamThumbnail", &ProtocolGame::sendStreamThumbnail);
    g_lua.bindClassMemberFunction<ProtocolGame>("getThrottleBurst", &ProtocolGame::getThrottleBurst);
    // The packet limit per frame has its own getter and setter and is not reached through
    // setThrottle.
    g_lua.bindClassMemberFunction<ProtocolGame>("getMaxPacketsPerFrame", &ProtocolGame::getMaxPacketsPerFrame);
    g_lua.bindClassMemberFunction<ProtocolGame>("setMaxPacketsPerFrame", &ProtocolGame::setMaxPacketsPerFrame);
    // The proxy's account for the next login.
    g_lua.bindClassMemberFunction<ProtocolGame>("setProxyCredentials", &ProtocolGame::setProxyCredentials);

    // A live stream or replay session, with the replay's playback controls.
    g_lua.registerClass<StreamSession>();
    // StreamSession is registered without naming ProtocolGame as a base, so none of the protocol
    // functions above can be called on a session. What both offer has to be bound twice.
    g_lua.bindClassMemberFunction<StreamSession>("getSessionId", &StreamSession::getSessionId);
    g_lua.bindClassMemberFunction<StreamSession>("getCasterName", &StreamSession::getCasterName);
    g_lua.bindClassMemberFunction<StreamSession>("getAccessToken", &StreamSession::getAccessToken);
    g_lua.bindClassMemberFunction<StreamSession>("isOpen", &StreamSession::isOpen);
    // The counterpart on ProtocolGame is called sendChangeMapAwareRange. Code that handles both
    // kinds of object has to choose the name by the object it holds.
    g_lua.bindClassMemberFunction<StreamSession>("sendChangeAwareRange", &StreamSession::sendChangeAwareRange);
    // The plain refresh and the one that clears what is known are two separate methods, not one
    // method with a flag, so the script chooses by name.
    g_lua.bindClassMemberFunction<StreamSession>("sendRefreshMap", &StreamSession::sendRefreshMap);
    g_lua.bindClassMemberFunction<StreamSession>("sendRefreshMapClearKnown", &StreamSession::sendRefreshMapClearKnown);
    g_lua.bindClassMemberFunction<StreamSession>("addThing", &StreamSession::addThing);
    // Live and replay sessions share this one class, so the replay functions can be found on a
    // live session as well. A script asks here which kind it holds before it offers playback
    // controls.
    g_lua.bindClassMemberFunction<StreamSession>("isReplay", &StreamSession::isReplay);
    g_lua.bindClassMemberFunction<StreamSession>("openReplay", &StreamSession::openReplay);
    // Pausing and resuming are two calls and not a toggle. A single play button has to ask
    // replayIsPaused first and then pick one of them.
    g_lua.bindClassMemberFunction<StreamSession>("replayPause", &StreamSession::replayPause);
    g_lua.bindClassMemberFunction<StreamSession>("replayResume", &StreamSession::replayResume);
    g_lua.bindClassMemberFunction<StreamSession>("replayIsPaused", &StreamSession::replayIsPaused);
    // Speed has a setter and a getter, whereas the position is read with replayGetPosition but
    // moved with replaySeekTo, since no replaySetPosition is bound.
    g_lua.bindClassMemberFunction<StreamSession>("replaySetSpeed", &StreamSession::replaySetSpeed);
    g_lua.bindClassMemberFunction<StreamSession>("replayGetSpeed", &StreamSession::replayGetSpeed);
    g_lua.bindClassMemberFunction<StreamSession>("replayGetPosition", &StreamSession::replayGetPosition);
    g_lua.bindClassMemberFunction<StreamSession>("replayGetDuration", &StreamSession::replayGetDuration);
    g_lua.bindClassMemberFunction<StreamSession>("replayGetTrimMs", &StreamSession::replayGetTrimMs);
    g_lua.bindClassMemberFunction<StreamSession>("replayIsClip", &StreamSession::replayIsClip);
    g_lua.bindClassMemberFunction<StreamSession>("replayRestart", &StreamSession::replayRestart);
    g_lua.bindClassMemberFunction<StreamSession>("replaySeekTo", &StreamSession::replaySeekTo);
    g_lua.bindClassMemberFunction<StreamSession>("getStreamTitle", &StreamSession::getStreamTitle);
    g_lua.bindClassMemberFunction<StreamSession>("getStartUnixMs", &StreamSession::getStartUnixMs);
    g_lua.bindClassMemberFunction<StreamSession>("getAwareX", &StreamSession::getAwareX);
    g_lua.bindClassMemberFunction<StreamSession>("getAwareY", &StreamSession::getAwareY);
    g_lua.bindClassMemberFunction<StreamSession>("getFilePath", &StreamSession::getFilePath);

    // What is bound for containers is queries alone: no create and no setters. Through these
    // functions a script can look into a container but not change what it holds.
    g_lua.registerClass<Container>();
    g_lua.bindClassMemberFunction<Container>("getItem", &Container::getItem);
    g_lua.bindClassMemberFunction<Container>("getItems", &Container::getItems);
    g_lua.bindClassMemberFunction<Container>("getItemsCount", &Container::getItemsCount);
    g_lua.bindClassMemberFunction<Container>("getSlotPosition", &Container::getSlotPosition);
    g_lua.bindClassMemberFunction<Container>("getName", &Container::getName);
    g_lua.bindClassMemberFunction<Container>("getId", &Container::getId);
    g_lua.bindClassMemberFunction<Container>("getCapacity", &Container::getCapacity);
    g_lua.bindClassMemberFunction<Container>("getContainerItem", &Container::getContainerItem);
    g_lua.bindClassMemberFunction<Container>("hasParent", &Container::hasParent);
    g_lua.bindClassMemberFunction<Container>("isClosed", &Container::isClosed);
    // A container with pages may show only part of its contents, so getTotalSize should not be
    // swapped for getItemsCount, nor getPageSize for getCapacity. They are separate methods, and
    // they need not agree.
    g_lua.bindClassMemberFunction<Container>("hasPages", &Container::hasPages);
    g_lua.bindClassMemberFunction<Container>("getTotalSize", &Container::getTotalSize);
    g_lua.bindClassMemberFunction<Container>("getFirstIndex", &Container::getFirstIndex);
    g_lua.bindClassMemberFunction<Container>("getPageSize", &Container::getPageSize);

    // The is* queries are virtual: the object's own class answers.
    g_lua.registerClass<Thing>();
    // Creature and Item bind a getId of their own but no setId, so this entry also serves them. It
    // reaches a version in a derived class only if setId is virtual in C++.
    g_lua.bindClassMemberFunction<Thing>("setId", &Thing::setId);
    g_lua.bindClassMemberFunction<Thing>("setPosition", &Thing::setPosition);
    g_lua.bindClassMemberFunction<Thing>("getId", &Thing::getId);
    g_lua.bindClassMemberFunction<Thing>("getPosition", &Thing::getPosition);
    // Priority and position in the stack are two different queries with similar names, and the one
    // cannot stand in for the other.
    g_lua.bindClassMemberFunction<Thing>("getStackPriority", &Thing::getStackPriority);
    g_lua.bindClassMemberFunction<Thing>("getStackPos", &Thing::getStackPos);
    g_lua.bindClassMemberFunction<Thing>("getAnimationPhases", &Thing::getAnimationPhases);
    g_lua.bindClassMemberFunction<Thing>("getTile", &Thing::getTile);
    // A call through a pointer to a virtual member still dispatches on the object, so one binding
    // on Thing is enough for the whole family. Scripts can take whatever a tile returns, ask these
    // questions, and then call functions that only the answering class has.
    g_lua.bindClassMemberFunction<Thing>("isItem", &Thing::isItem);
    g_lua.bindClassMemberFunction<Thing>("isMonster", &Thing::isMonster);
    g_lua.bindClassMemberFunction<Thing>("isNpc", &Thing::isNpc);
    g_lua.bindClassMemberFunction<Thing>("isCreature", &Thing::isCreature);
    g_lua.bindClassMemberFunction<Thing>("isEffect", &Thing::isEffect);
    g_lua.bindClassMemberFunction<Thing>("isMissile", &Thing::isMissile);
    g_lua.bindClassMemberFunction<Thing>("isPlayer", &Thing::isPlayer);
    g_lua.bindClassMemberFunction<Thing>("isLocalPlayer", &Thing::isLocalPlayer);
    g_lua.bindClassMemberFunction<Thing>("isAnimatedText", &Thing::isAnimatedText);
    g_lua.bindClassMemberFunction<Thing>("isStaticText", &Thing::isStaticText);
    g_lua.bindClassMemberFunction<Thing>("isGround", &Thing::isGround);
    g_lua.bindClassMemberFunction<Thing>("isGroundBorder", &Thing::isGroundBorder);
    g_lua.bindClassMemberFunction<Thing>("isOnBottom", &Thing::isOnBottom);
    g_lua.bindClassMemberFunction<Thing>("isOnTop", &Thing::isOnTop);
    g_lua.bindClassMemberFunction<Thing>("isContainer", &Thing::isContainer);
    g_lua.bindClassMemberFunction<Thing>("isForceUse", &Thing::isForceUse);
    g_lua.bindClassMemberFunction<Thing>("isMultiUse", &Thing::isMultiUse);
    g_lua.bindClassMemberFunction<Thing>("isRotateable", &Thing::isRotateable);
    g_lua.bindClassMemberFunction<Thing>("isNotMoveable", &Thing::isNotMoveable);
    g_lua.bindClassMemberFunction<Thing>("isPickupable", &Thing::isPickupable);
    g_lua.bindClassMemberFunction<Thing>("isIgnoreLook", &Thing::isIgnoreLook);
    g_lua.bindClassMemberFunction<Thing>("isStackable", &Thing::isStackable);
    g_lua.bindClassMemberFunction<Thing>("isHookSouth", &Thing::isHookSouth);
    g_lua.bindClassMemberFunction<Thing>("isTranslucent", &Thing::isTranslucent);
    g_lua.bindClassMemberFunction<Thing>("isFullGround", &Thing::isFullGround);
    g_lua.bindClassMemberFunction<Thing>("isMarketable", &Thing::isMarketable);
    // Bound on Thing rather than Item, so a script may ask it of any thing without checking isItem
    // first.
    g_lua.bindClassMemberFunction<Thing>("getParentContainer", &Thing::getParentContainer);
    g_lua.bindClassMemberFunction<Thing>("getMarketData", &Thing::getMarketData);

    g_lua.registerClass<House>();
    // No arguments are taken, so a new house holds what its default constructor gives it. The
    // script fills in id, name, town and the rest through the setters.
    g_lua.bindClassStaticFunction<House>("create", [] { return HousePtr(new House); });
    g_lua.bindClassMemberFunction<House>("setId", &House::setId);
    g_lua.bindClassMemberFunction<House>("getId", &House::getId);
    g_lua.bindClassMemberFunction<House>("setName", &House::setName);
    g_lua.bindClassMemberFunction<House>("getName", &House::getName);
    // The town is referred to by its id and not by a Town object, so a script that has the object
    // must pass the result of its getId.
    g_lua.bindClassMemberFunction<House>("setTownId", &House::setTownId);
    g_lua.bindClassMemberFunction<House>("getTownId", &House::getTownId);
    g_lua.bindClassMemberFunction<House>("setTile", &House::setTile);
    g_lua.bindClassMemberFunction<House>("getTile", &House::getTile);
    g_lua.bindClassMemberFunction<House>("setEntry", &House::setEntry);
    g_lua.bindClassMemberFunction<House>("getEntry", &House::getEntry);
    g_lua.bindClassMemberFunction<House>("addDoor", &House::addDoor);
    // A door can be taken out in two ways, by removeDoor or by removeDoorById. They are separate
    // methods with their own arguments, so one cannot replace the other by name alone.
    g_lua.bindClassMemberFunction<House>("removeDoor", &House::removeDoor);
    g_lua.bindClassMemberFunction<House>("removeDoorById", &House::removeDoorById);
    g_lua.bindClassMemberFunction<House>("setSize", &House::setSize);
    g_lua.bindClassMemberFunction<House>("getSize", &House::getSize);
    g_lua.bindClassMemberFunction<House>("setRent", &House::setRent);
    g_lua.bindClassMemberFunction<House>("getRent", &House::getRent);

    g_lua.registerClass<Spawn>();
    // As with a house, creation takes no arguments, and radius and centre are set afterwards. They
    // have separate setters, so a script moving and resizing a spawn makes two calls.
    g_lua.bindClassStaticFunction<Spawn>("create", [] { return SpawnPtr(new Spawn); });
    g_lua.bindClassMemberFunction<Spawn>("setRadius", &Spawn::setRadius);
    g_lua.bindClassMemberFunction<Spawn>("getRadius", &Spawn::getRadius);
    g_lua.bindClassMemberFunction<Spawn>("setCenterPos", &Spawn::setCenterPos);
    g_lua.bindClassMemberFunction<Spawn>("getCenterPos", &Spawn::getCenterPos);
    g_lua.bindClassMemberFunction<Spawn>("addCreature", &Spawn::addCreature);
    g_lua.bindClassMemberFunction<Spawn>("removeCreature", &Spawn::removeCreature);

    // The temple position is the town's position under a second name.
    g_lua.registerClass<Town>();
    g_lua.bindClassStaticFunction<Town>("create", [] { return TownPtr(new Town); });
    g_lua.bindClassMemberFunction<Town>("setId", &Town::setId);
    g_lua.bindClassMemberFunction<Town>("setName", &Town::setName);
    g_lua.bindClassMemberFunction<Town>("setPos", &Town::setPos);
    // Both names write the same value, so the last call wins. After setPos with x 100 and then
    // setTemplePos with x 101, getPos and getTemplePos both give 101. A script cannot keep two
    // different positions in one town.
    g_lua.bindClassMemberFunction<Town>("setTemplePos", &Town::setPos);
    g_lua.bindClassMemberFunction<Town>("getId", &Town::getId);
    g_lua.bindClassMemberFunction<Town>("getName", &Town::getName);
    g_lua.bindClassMemberFunction<Town>("getPos", &Town::getPos);
    g_lua.bindClassMemberFunction<Town>("getTemplePos", &Town::getPos);

    g_lua.registerClass<CreatureType>();
    // A creature type is a description and not a Thing: it is registered without that base, so
    // positions, tiles and the is* questions do not apply to it. Name, outfit and spawn time are
    // set after creation.
    g_lua.bindClassStaticFunction<CreatureType>("create", [] { return CreatureTypePtr(new CreatureType); });
    g_lua.bindClassMemberFunction<CreatureType>("setName", &CreatureType::setName);
    g_lua.bindClassMemberFunction<CreatureType>("setOutfit", &CreatureType::setOutfit);
    g_lua.bindClassMemberFunction<CreatureType>("setSpawnTime", &CreatureType::setSpawnTime);
    g_lua.bindClassMemberFunction<CreatureType>("getName", &CreatureType::getName);
    g_lua.bindClassMemberFunction<CreatureType>("getOutfit", &CreatureType::getOutfit);
    g_lua.bindClassMemberFunction<CreatureType>("getSpawnTime", &CreatureType::getSpawnTime);
    g_lua.bindClassMemberFunction<CreatureType>("cast", &CreatureType::cast);

    // Creature.create() makes a plain creature, neither player, monster nor NPC.
    g_lua.registerClass<Creature, Thing>();
    g_lua.bindClassStaticFunction<Creature>("create", [] { return CreaturePtr(new Creature); });
    // Thing binds this name too. Taking the address through Creature makes C++ look in Creature
    // first, so the method found there is used for creatures even if it hides Thing's version
    // instead of overriding it.
    g_lua.bindClassMemberFunction<Creature>("getId", &Creature::getId);
    g_lua.bindClassMemberFunction<Creature>("getName", &Creature::getName);
    g_lua.bindClassMemberFunction<Creature>("isOwnCritter", &Creature::isOwnCritter);
    // Health, maximum health and experience are bound again for LocalPlayer further down. Those
    // entries take precedence on the local player, while other creatures are answered from here.
    g_lua.bindClassMemberFunction<Creature>("getHealth", &Creature::getHealth);
    g_lua.bindClassMemberFunction<Creature>("getMaxHealth", &Creature::getMaxHealth);
    g_lua.bindClassMemberFunction<Creature>("getHealthPercent", &Creature::getHealthPercent);
    g_lua.bindClassMemberFunction<Creature>("getSpeed", &Creature::getSpeed);
    // Skull, shield and emblem can be read but have no setters here. The three texture setters
    // below change which picture is used, not the value these getters return.
    g_lua.bindClassMemberFunction<Creature>("getSkull", &Creature::getSkull);
    g_lua.bindClassMemberFunction<Creature>("getShield", &Creature::getShield);
    g_lua.bindClassMemberFunction<Creature>("getEmblem", &Creature::getEmblem);
    g_lua.bindClassMemberFunction<Creature>("getExperiencePercent", &Creature::getExperiencePercent);
    g_lua.bindClassMemberFunction<Creature>("getExperience", &Creature::getExperience);
    // The outfit can be replaced as a whole here or have its colour changed by setOutfitColor,
    // while getOutfit is the one getter bound for both.
    g_lua.bindClassMemberFunction<Creature>("setOutfit", &Creature::setOutfit);
    g_lua.bindClassMemberFunction<Creature>("getOutfit", &Creature::getOutfit);
    g_lua.bindClassMemberFunction<Creature>("setOutfitColor", &Creature::setOutfitColor);
    g_lua.bindClassMemberFunction<Creature>("getDirection", &Creature::getDirection);
    g_lua.bindClassMemberFunction<Creature>("getStepDuration", &Creature::getStepDuration);
    g_lua.bindClassMemberFunction<Creature>("getStepProgress", &Creature::getStepProgress);
    g_lua.bindClassMemberFunction<Creature>("getWalkTicksElapsed", &Creature::getWalkTicksElapsed);
    g_lua.bindClassMemberFunction<Creature>("getStepTicksLeft", &Creature::getStepTicksLeft);
    g_lua.bindClassMemberFunction<Creature>("setDirection", &Creature::setDirection);
    g_lua.bindClassMemberFunction<Creature>("setSkullTexture", &Creature::setSkullTexture);
    g_lua.bindClassMemberFunction<Creature>("setShieldTexture", &Creature::setShieldTexture);
    g_lua.bindClassMemberFunction<Creature>("setEmblemTexture", &Creature::setEmblemTexture);
    // Showing and hiding are separate calls, so a script that shows a square has to call
    // hideStaticSquare itself to end it by hand.
    g_lua.bindClassMemberFunction<Creature>("showStaticSquare", &Creature::showStaticSquare);
    g_lua.bindClassMemberFunction<Creature>("hideStaticSquare", &Creature::hideStaticSquare);
    g_lua.bindClassMemberFunction<Creature>("isWalking", &Creature::isWalking);
    g_lua.bindClassMemberFunction<Creature>("isInvisible", &Creature::isInvisible);
    g_lua.bindClassMemberFunction<Creature>("canBeSeen", &Creature::canBeSeen);
    g_lua.bindClassMemberFunction<Creature>("jump", &Creature::jump);
    g_lua.bindClassMemberFunction<Creature>("isColorable", &Creature::isColorable);
    g_lua.bindClassMemberFunction<Creature>("isMorphling", &Creature::isMorphling);
    g_lua.bindClassMemberFunction<Creature>("isSketchling", &Creature::isSketchling);
    g_lua.bindClassMemberFunction<Creature>("isSummon", &Creature::isSummon);
    g_lua.bindClassMemberFunction<Creature>("getColorOrder", &Creature::getColorOrder);
    g_lua.bindClassMemberFunction<Creature>("setColorOrder", &Creature::setColorOrder);
    // Recolouring has two groups of functions, one for the recolour and its palette and one for
    // the filter. Each has its own outline getter, so getRecolorOutline and
    // getRecolorFilterOutline must not be mixed up.
    g_lua.bindClassMemberFunction<Creature>("setRecolor", &Creature::setRecolor);
    g_lua.bindClassMemberFunction<Creature>("setRecolorPalette", &Creature::setRecolorPalette);
    g_lua.bindClassMemberFunction<Creature>("getRecolorOutline", &Creature::getRecolorOutline);
    g_lua.bindClassMemberFunction<Creature>("setRecolorFilter", &Creature::setRecolorFilter);
    // Coverage and seed have getters of their own below but no setters of the same name. The same
    // holds for the filter's strength and outline.
    g_lua.bindClassMemberFunction<Creature>("setRecolorFilterPartial", &Creature::setRecolorFilterPartial);
    g_lua.bindClassMemberFunction<Creature>("getRecolorFilterCoverage", &Creature::getRecolorFilterCoverage);
    g_lua.bindClassMemberFunction<Creature>("getRecolorFilterSeed", &Creature::getRecolorFilterSeed);
    g_lua.bindClassMemberFunction<Creature>("getRecolorFilter", &Creature::getRecolorFilter);
    g_lua.bindClassMemberFunction<Creature>("getRecolorFilterOutline", &Creature::getRecolorFilterOutline);
    g_lua.bindClassMemberFunction<Creature>("getRecolorFilterStrength", &Creature::getRecolorFilterStrength);
    // This is the only clearing function bound for recolouring; no separate one is offered for the
    // filter.
    g_lua.bindClassMemberFunction<Creature>("clearRecolor", &Creature::clearRecolor);
    g_lua.bindClassMemberFunction<Creature>("getRecolorPairs", &Creature::getRecolorPairs);
    // The two aura setters keep their C++ spelling with underscores in Lua, unlike the names
    // around them. Scripts must write them exactly so, as the names are matched as strings.
    g_lua.bindClassMemberFunction<Creature>("set_bottom_aura_id", &Creature::set_bottom_aura_id);
    g_lua.bindClassMemberFunction<Creature>("set_top_aura_id", &Creature::set_top_aura_id);
    g_lua.bindClassMemberFunction<Creature>("setOutfitShader", &Creature::setOutfitShader);
    // There are two clearing calls, this one and clearOutfitShaderFx, bound to different methods.
    // A script that used both setOutfitShader and setOutfitShaderFx should not expect one name to
    // stand for the other.
    g_lua.bindClassMemberFunction<Creature>("clearOutfitShader", &Creature::clearOutfitShader);
    g_lua.bindClassMemberFunction<Creature>("setOutfitShaderFx", &Creature::setOutfitShaderFx);
    g_lua.bindClassMemberFunction<Creature>("setOutfitShaderLook", &Creature::setOutfitShaderLook);
    g_lua.bindClassMemberFunction<Creature>("setOutfitShaderColors", &Creature::setOutfitShaderColors);
    g_lua.bindClassMemberFunction<Creature>("clearOutfitShaderFx", &Creature::clearOutfitShaderFx);
    g_lua.bindClassMemberFunction<Creature>("setDrawScale", &Creature::setDrawScale);
    g_lua.bindClassMemberFunction<Creature>("getDrawScale", &Creature::getDrawScale);
    // Neither the name shader nor the name colour has a getter here, so a script that wants to put
    // an earlier style back has to remember it. The outfit shader differs in this, as its name can
    // be read.
    g_lua.bindClassMemberFunction<Creature>("setNameShader", &Creature::setNameShader);
    g_lua.bindClassMemberFunction<Creature>("setNameColorHex", &Creature::setNameColorHex);
    g_lua.bindClassMemberFunction<Creature>("getOutfitShaderName", &Creature::getOutfitShaderName);

    g_lua.registerClass<ItemType>();
    // An item type carries two ids, one for the server and one for the client. They must not be
    // exchanged, even where a script finds them equal for some item.
    g_lua.bindClassMemberFunction<ItemType>("getServerId", &ItemType::getServerId);
    g_lua.bindClassMemberFunction<ItemType>("getClientId", &ItemType::getClientId);

    // ThingType is not registered under Thing, so names found on both, such as getId,
    // getMarketData and getAnimationPhases, need their own entries here. Holding a type does not
    // give a script the functions of a placed thing, such as getPosition.
    g_lua.registerClass<ThingType>();
    g_lua.bindClassMemberFunction<ThingType>("getId", &ThingType::getId);
    g_lua.bindClassMemberFunction<ThingType>("getMarketData", &ThingType::getMarketData);
    g_lua.bindClassMemberFunction<ThingType>("getClothSlot", &ThingType::getClothSlot);
    g_lua.bindClassMemberFunction<ThingType>("getCategory", &ThingType::getCategory);
    g_lua.bindClassMemberFunction<ThingType>("getWidth", &ThingType::getWidth);
    g_lua.bindClassMemberFunction<ThingType>("getHeight", &ThingType::getHeight);
    g_lua.bindClassMemberFunction<ThingType>("isAnimateAlways", &ThingType::isAnimateAlways);
    // Another name that keeps its underscores in Lua, beside neighbours written in camel case.
    g_lua.bindClassMemberFunction<ThingType>("get_sprites_indexes", &ThingType::get_sprites_indexes);
    g_lua.bindClassMemberFunction<ThingType>("getLayers", &ThingType::getLayers);
    g_lua.bindClassMemberFunction<ThingType>("getNumPatternX", &ThingType::getNumPatternX);
    g_lua.bindClassMemberFunction<ThingType>("getNumPatternY", &ThingType::getNumPatternY);
    g_lua.bindClassMemberFunction<ThingType>("getNumPatternZ", &ThingType::getNumPatternZ);
    g_lua.bindClassMemberFunction<ThingType>("getAnimationPhases", &ThingType::getAnimationPhases);
    g_lua.bindClassMemberFunction<ThingType>("getSpriteVisualRect", &ThingType::getSpriteVisualRect);

    g_lua.registerClass<Item, Thing>();
    // Item already has static factory functions, whose addresses can be bound directly, so no
    // lambda is needed here as it is for the classes built with new.
    g_lua.bindClassStaticFunction<Item>("create", &Item::create);
    // The Lua name is shorter than the C++ one, so a search for createFromKrb will not find the
    // scripts that use it.
    g_lua.bindClassStaticFunction<Item>("createKrb", &Item::createFromKrb);
    g_lua.bindClassMemberFunction<Item>("clone", &Item::clone);
    g_lua.bindClassMemberFunction<Item>("setCount", &Item::setCount);
    g_lua.bindClassMemberFunction<Item>("getCount", &Item::getCount);
    g_lua.bindClassMemberFunction<Item>("getSubType", &Item::getSubType);
    g_lua.bindClassMemberFunction<Item>("getId", &Item::getId);
    g_lua.bindClassMemberFunction<Item>("getName", &Item::getName);
    // A method of Thing can be bound under Item because a pointer to a base member also works on a
    // derived object. This name, isMarketable and getMarketData are already reachable through
    // Thing, so these entries lead to the same methods.
    g_lua.bindClassMemberFunction<Item>("isStackable", &Thing::isStackable);
    g_lua.bindClassMemberFunction<Item>("isMarketable", &Thing::isMarketable);
    // Unlike the two before it, this one is not bound on Thing, and neither is getClothSlot below.
    // Scripts therefore find both on items but not on creatures or effects, although the C++
    // methods belong to Thing.
    g_lua.bindClassMemberFunction<Item>("isFluidContainer", &Thing::isFluidContainer);
    g_lua.bindClassMemberFunction<Item>("getMarketData", &Thing::getMarketData);
    g_lua.bindClassMemberFunction<Item>("getClothSlot", &Thing::getClothSlot);
    // The critter getters that follow are present on any item, not just on those this query
    // accepts, so a script should ask here before it relies on their results.
    g_lua.bindClassMemberFunction<Item>("isCritball", &Item::isCritball);
    g_lua.bindClassMemberFunction<Item>("getCritterName", &Item::getCritterName);
    g_lua.bindClassMemberFunction<Item>("getCritterSex", &Item::getCritterSex);
    g_lua.bindClassMemberFunction<Item>("getCritterLevel", &Item::getCritterLevel);
    g_lua.bindClassMemberFunction<Item>("getCritterOutfit", &Item::getCritterOutfit);
    g_lua.bindClassMemberFunction<Item>("getCritterTMs", &Item::getCritterTMs);
    g_lua.bindClassMemberFunction<Item>("getCritterAddon", &Item::getCritterAddon);
    g_lua.bindClassMemberFunction<Item>("getCritterAddonName", &Item::getCritterAddonName);
    g_lua.bindClassMemberFunction<Item>("getCritterHP", &Item::getCritterHP);
    g_lua.bindClassMemberFunction<Item>("getColorOrder", &Item::getColorOrder);
    g_lua.bindClassMemberFunction<Item>("setColorOrder", &Item::setColorOrder);
    g_lua.bindClassMemberFunction<Item>("getCritterAllAddons", &Item::getCritterAllAddons);
    g_lua.bindClassMemberFunction<Item>("getServerId", &Item::getServerId);

    g_lua.registerClass<Effect, Thing>();
    // The colour order is bound separately on Creature, Item, Effect and Missile, and not on
    // Thing. A script handling things of mixed kinds cannot assume the functions exist: a
    // StaticText, for example, has neither.
    g_lua.bindClassMemberFunction<Effect>("setColorOrder", &Effect::setColorOrder);
    g_lua.bindClassMemberFunction<Effect>("getColorOrder", &Effect::getColorOrder);

    g_lua.registerClass<Missile, Thing>();
    g_lua.bindClassMemberFunction<Missile>("setColorOrder", &Missile::setColorOrder);
    g_lua.bindClassMemberFunction<Missile>("getColorOrder", &Missile::getColorOrder);

    g_lua.registerClass<StaticText, Thing>();
    // Of the things that are neither items nor creatures, this is the one kind a script can create
    // through the functions bound here; effects, missiles and animated texts get no create.
    g_lua.bindClassStaticFunction<StaticText>("create", [] { return StaticTextPtr(new StaticText); });
    g_lua.bindClassMemberFunction<StaticText>("addMessage", &StaticText::addMessage);
    // Text can be set as a whole here or added through addMessage. They are separate methods, so
    // replacing one call by the other may change what is shown.
    g_lua.bindClassMemberFunction<StaticText>("setText", &StaticText::setText);
    g_lua.bindClassMemberFunction<StaticText>("setFont", &StaticText::setFont);
    g_lua.bindClassMemberFunction<StaticText>("setColor", &StaticText::setColor);
    g_lua.bindClassMemberFunction<StaticText>("getColor", &StaticText::getColor);

    // Classes without functions of their own: their objects reach the methods of their bases.
    g_lua.registerClass<AnimatedText, Thing>();

    // This has to stay above LocalPlayer, which names Player as its base. Functions meant for all
    // players, the local one included, belong here.
    g_lua.registerClass<Player, Creature>();

    g_lua.registerClass<Npc, Creature>();

    g_lua.registerClass<Monster, Creature>();

    // The longest chain of bases here: LocalPlayer, Player, Creature, Thing. A call to getPosition
    // on the local player finds no such name in the first three and is answered by Thing's entry.
    g_lua.registerClass<LocalPlayer, Player>();
    g_lua.bindClassMemberFunction<LocalPlayer>("unlockWalk", &LocalPlayer::unlockWalk);
    g_lua.bindClassMemberFunction<LocalPlayer>("lockWalk", &LocalPlayer::lockWalk);
    g_lua.bindClassMemberFunction<LocalPlayer>("canWalk", &LocalPlayer::canWalk);
    // Not a second name for canWalk but a different C++ method, unlike the paired names of Town.
    // Scripts that swap one for the other may get a different answer.
    g_lua.bindClassMemberFunction<LocalPlayer>("canWalk2", &LocalPlayer::canWalk2);
    g_lua.bindClassMemberFunction<LocalPlayer>("setStates", &LocalPlayer::setStates);
    g_lua.bindClassMemberFunction<LocalPlayer>("setSkill", &LocalPlayer::setSkill);
    // The maximum has a getter below, but no setMaxHealth is bound. Mana and level are alike in
    // this: getMaxMana and getLevelPercent have no setter of the same name.
    g_lua.bindClassMemberFunction<LocalPlayer>("setHealth", &LocalPlayer::setHealth);
    g_lua.bindClassMemberFunction<LocalPlayer>("setTotalCapacity", &LocalPlayer::setTotalCapacity);
    g_lua.bindClassMemberFunction<LocalPlayer>("setFreeCapacity", &LocalPlayer::setFreeCapacity);
    g_lua.bindClassMemberFunction<LocalPlayer>("setExperience", &LocalPlayer::setExperience);
    g_lua.bindClassMemberFunction<LocalPlayer>("setLevel", &LocalPlayer::setLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("setMana", &LocalPlayer::setMana);
    g_lua.bindClassMemberFunction<LocalPlayer>("setMagicLevel", &LocalPlayer::setMagicLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("setSoul", &LocalPlayer::setSoul);
    g_lua.bindClassMemberFunction<LocalPlayer>("setStamina", &LocalPlayer::setStamina);
    g_lua.bindClassMemberFunction<LocalPlayer>("setKnown", &LocalPlayer::setKnown);
    g_lua.bindClassMemberFunction<LocalPlayer>("setInventoryItem", &LocalPlayer::setInventoryItem);
    g_lua.bindClassMemberFunction<LocalPlayer>("getStates", &LocalPlayer::getStates);
    g_lua.bindClassMemberFunction<LocalPlayer>("getSkillLevel", &LocalPlayer::getSkillLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("getSkillBaseLevel", &LocalPlayer::getSkillBaseLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("getSkillLevelPercent", &LocalPlayer::getSkillLevelPercent);
    // Without this entry and the ones for maximum health and experience, the lookup would go on to
    // Creature's bindings. Those would reach LocalPlayer's own methods only if they are virtual,
    // so removing these as duplicates can change what scripts read.
    g_lua.bindClassMemberFunction<LocalPlayer>("getHealth", &LocalPlayer::getHealth);
    g_lua.bindClassMemberFunction<LocalPlayer>("getMaxHealth", &LocalPlayer::getMaxHealth);
    g_lua.bindClassMemberFunction<LocalPlayer>("getFreeCapacity", &LocalPlayer::getFreeCapacity);
    g_lua.bindClassMemberFunction<LocalPlayer>("getExperience", &LocalPlayer::getExperience);
    g_lua.bindClassMemberFunction<LocalPlayer>("getLevel", &LocalPlayer::getLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("getLevelPercent", &LocalPlayer::getLevelPercent);
    g_lua.bindClassMemberFunction<LocalPlayer>("getMana", &LocalPlayer::getMana);
    g_lua.bindClassMemberFunction<LocalPlayer>("getMaxMana", &LocalPlayer::getMaxMana);
    g_lua.bindClassMemberFunction<LocalPlayer>("getMagicLevel", &LocalPlayer::getMagicLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("getMagicLevelPercent", &LocalPlayer::getMagicLevelPercent);
    g_lua.bindClassMemberFunction<LocalPlayer>("getSoul", &LocalPlayer::getSoul);
    g_lua.bindClassMemberFunction<LocalPlayer>("getStamina", &LocalPlayer::getStamina);
    // Training and regeneration time, base speed, base magic level, vocation and premium state can
    // only be read through these functions, as no setters are bound for them.
    g_lua.bindClassMemberFunction<LocalPlayer>("getOfflineTrainingTime", &LocalPlayer::getOfflineTrainingTime);
    g_lua.bindClassMemberFunction<LocalPlayer>("getRegenerationTime", &LocalPlayer::getRegenerationTime);
    g_lua.bindClassMemberFunction<LocalPlayer>("getBaseSpeed", &LocalPlayer::getBaseSpeed);
    g_lua.bindClassMemberFunction<LocalPlayer>("getBaseMagicLevel", &LocalPlayer::getBaseMagicLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("getTotalCapacity", &LocalPlayer::getTotalCapacity);
    g_lua.bindClassMemberFunction<LocalPlayer>("getInventoryItem", &LocalPlayer::getInventoryItem);
    g_lua.bindClassMemberFunction<LocalPlayer>("getVocation", &LocalPlayer::getVocation);
    g_lua.bindClassMemberFunction<LocalPlayer>("isPremium", &LocalPlayer::isPremium);
    g_lua.bindClassMemberFunction<LocalPlayer>("isKnown", &LocalPlayer::isKnown);
    g_lua.bindClassMemberFunction<LocalPlayer>("isPreWalking", &LocalPlayer::isPreWalking);
    g_lua.bindClassMemberFunction<LocalPlayer>("hasSight", &LocalPlayer::hasSight);
    g_lua.bindClassMemberFunction<LocalPlayer>("isAutoWalking", &LocalPlayer::isAutoWalking);
    // Walking to a place is started with autoWalk and ended here, while lockWalk and unlockWalk
    // are separate calls with their own state query in canWalk.
    g_lua.bindClassMemberFunction<LocalPlayer>("stopAutoWalk", &LocalPlayer::stopAutoWalk);
    g_lua.bindClassMemberFunction<LocalPlayer>("autoWalk", &LocalPlayer::autoWalk);

    // A tile holds things but is not registered as one. It therefore has its own getPosition and
    // isFullGround, and asking it isItem or isCreature finds no function.
    g_lua.registerClass<Tile>();
    g_lua.bindClassMemberFunction<Tile>("clean", &Tile::clean);
    g_lua.bindClassMemberFunction<Tile>("addThing", &Tile::addThing);
    g_lua.bindClassMemberFunction<Tile>("getThing", &Tile::getThing);
    g_lua.bindClassMemberFunction<Tile>("getThings", &Tile::getThings);
    g_lua.bindClassMemberFunction<Tile>("getItems", &Tile::getItems);
    g_lua.bindClassMemberFunction<Tile>("getThingStackPos", &Tile::getThingStackPos);
    g_lua.bindClassMemberFunction<Tile>("getThingCount", &Tile::getThingCount);
    // The getTop functions each choose by a different purpose, so on one tile they may return
    // different things. A script should use the one for the action it is about to take and not
    // reuse the result of another.
    g_lua.bindClassMemberFunction<Tile>("getTopThing", &Tile::getTopThing);
    g_lua.bindClassMemberFunction<Tile>("removeThing", &Tile::removeThing);
    g_lua.bindClassMemberFunction<Tile>("getTopLookThing", &Tile::getTopLookThing);
    g_lua.bindClassMemberFunction<Tile>("getTopUseThing", &Tile::getTopUseThing);
    g_lua.bindClassMemberFunction<Tile>("getTopCreature", &Tile::getTopCreature);
    g_lua.bindClassMemberFunction<Tile>("getTopMoveThing", &Tile::getTopMoveThing);
    g_lua.bindClassMemberFunction<Tile>("getTopMultiUseThing", &Tile::getTopMultiUseThing);
    g_lua.bindClassMemberFunction<Tile>("getPosition", &Tile::getPosition);
    g_lua.bindClassMemberFunction<Tile>("getDrawElevation", &Tile::getDrawElevation);
    g_lua.bindClassMemberFunction<Tile>("getCreatures", &Tile::getCreatures);
    g_lua.bindClassMemberFunction<Tile>("getGround", &Tile::getGround);
    // Walkable and pathable are separate questions, so a script planning a route should not take
    // the answer of one for the other.
    g_lua.bindClassMemberFunction<Tile>("isWalkable", &Tile::isWalkable);
    g_lua.bindClassMemberFunction<Tile>("isFullGround", &Tile::isFullGround);
    g_lua.bindClassMemberFunction<Tile>("isFullyOpaque", &Tile::isFullyOpaque);
    g_lua.bindClassMemberFunction<Tile>("isLookPossible", &Tile::isLookPossible);
    g_lua.bindClassMemberFunction<Tile>("hasCreature", &Tile::hasCreature);
    g_lua.bindClassMemberFunction<Tile>("isEmpty", &Tile::isEmpty);
    g_lua.bindClassMemberFunction<Tile>("isClickable", &Tile::isClickable);
    g_lua.bindClassMemberFunction<Tile>("isPathable", &Tile::isPathable);
    g_lua.bindClassMemberFunction<Tile>("overwriteMinimapColor", &Tile::overwriteMinimapColor);
    // The singular and plural names are bound to different methods and are not aliases, so check
    // which one a script means before changing its call.
    g_lua.bindClassMemberFunction<Tile>("setFlag", &Tile::setFlag);
    g_lua.bindClassMemberFunction<Tile>("setFlags", &Tile::setFlags);
    g_lua.bindClassMemberFunction<Tile>("getFlags", &Tile::getFlags);
    g_lua.bindClassMemberFunction<Tile>("hasFlag", &Tile::hasFlag);
}
