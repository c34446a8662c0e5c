/*
 * Checks the script side of the world classes: that the expected names are registered, that
 * objects answer through their own class and its bases, and that global functions reach the C++
 * state behind them. Objects are made either by the script itself or in C++ and passed in with
 * setGlobal. The Lua asserts cover what scripts can see, while the C++ checks after a chunk read
 * the same objects and the map and let time pass for missiles and blinking shields.
 */
#include "worldluatest.h"

#include <client/client.h>
#include <client/world/effect.h>
#include <client/world/localplayer.h>
#include <client/world/missile.h>
#include <client/world/monster.h>

#include <framework/lua/luainterface.h>

namespace {

TEST_F(WorldLuaTest, EveryNameIsAFunction)
{
    // Only looks at the type of each entry and calls none of them, so no objects are needed. The
    // assert text joins class and name, as in 'Tile.clean', to show which one is absent. The
    // second list holds classes of which only the table itself is checked.
    run(R"(
        local names = {
            Container = {'getItem', 'getItems', 'getItemsCount', 'getSlotPosition', 'getName', 'getId',
                         'getCapacity', 'getContainerItem', 'hasParent', 'isClosed', 'hasPages', 'getTotalSize',
                         'getFirstIndex', 'getPageSize'},
            Thing = {'setId', 'setPosition', 'getId', 'getPosition', 'getStackPriority', 'getStackPos',
                     'getAnimationPhases', 'getTile', 'isItem', 'isMonster', 'isNpc', 'isCreature', 'isEffect',
                     'isMissile', 'isPlayer', 'isLocalPlayer', 'isAnimatedText', 'isStaticText', 'isGround',
                     'isGroundBorder', 'isOnBottom', 'isOnTop', 'isContainer', 'isForceUse', 'isMultiUse',
                     'isRotateable', 'isNotMoveable', 'isPickupable', 'isIgnoreLook', 'isStackable', 'isHookSouth',
                     'isTranslucent', 'isFullGround', 'isMarketable', 'getParentContainer', 'getMarketData'},
            Item = {'create', 'createKrb', 'clone', 'setCount', 'getCount', 'getSubType', 'getId', 'getName',
                    'isStackable', 'isMarketable', 'isFluidContainer', 'getMarketData', 'getClothSlot', 'isCritball',
                    'getCritterName', 'getCritterSex', 'getCritterLevel', 'getCritterOutfit', 'getCritterTMs',
                    'getCritterAddon', 'getCritterAddonName', 'getCritterHP', 'getColorOrder', 'setColorOrder',
                    'getCritterAllAddons', 'getServerId'},
            Creature = {'create', 'getId', 'getName', 'isOwnCritter', 'getHealth', 'getMaxHealth', 'getHealthPercent',
                        'getSpeed', 'getSkull', 'getShield', 'getEmblem', 'getExperiencePercent', 'getExperience',
                        'setOutfit', 'getOutfit', 'getDirection', 'getStepDuration', 'getStepProgress',
                        'getWalkTicksElapsed', 'getStepTicksLeft', 'setDirection', 'setSkullTexture',
                        'setShieldTexture', 'setEmblemTexture', 'showStaticSquare',
                        'hideStaticSquare', 'isWalking', 'isInvisible', 'canBeSeen', 'isColorable', 'isMorphling',
                        'isSketchling', 'isSummon', 'getColorOrder', 'setColorOrder', 'getRecolorOutline',
                        'getRecolorFilterCoverage', 'getRecolorFilterSeed', 'getRecolorFilter',
                        'getRecolorFilterOutline', 'getRecolorFilterStrength', 'clearRecolor', 'getRecolorPairs',
                        'clearOutfitShader', 'clearOutfitShaderFx', 'setDrawScale', 'getDrawScale',
                        'setNameShader', 'getOutfitShaderName'},
            Effect = {'setColorOrder', 'getColorOrder'},
            Missile = {'setColorOrder', 'getColorOrder'},
            StaticText = {'create', 'addMessage', 'setText', 'setFont', 'setColor', 'getColor'},
            Tile = {'clean', 'addThing', 'getThing', 'getThings', 'getItems', 'getThingStackPos', 'getThingCount',
                    'getTopThing', 'removeThing', 'getTopLookThing', 'getTopUseThing', 'getTopCreature',
                    'getTopMoveThing', 'getTopMultiUseThing', 'getPosition', 'getDrawElevation', 'getCreatures',
                    'getGround', 'isWalkable', 'isFullGround', 'isFullyOpaque', 'isLookPossible', 'hasCreature',
                    'isEmpty', 'isClickable', 'isPathable', 'overwriteMinimapColor', 'setFlag', 'setFlags',
                    'getFlags', 'hasFlag'},
        }
        for class, list in pairs(names) do
            for _, name in ipairs(list) do
                assert(type(_G[class][name]) == 'function', class .. '.' .. name)
            end
        end
        for _, class in ipairs({'AnimatedText', 'Player', 'Npc', 'Monster', 'LocalPlayer'}) do
            assert(type(_G[class]) == 'table', class)
        end
        for _, name in ipairs({'getOufitColor', 'setEffectOpacity', 'addColoredMissile'}) do
            assert(type(_G[name]) == 'function', name)
        end
    )");
}

TEST_F(WorldLuaTest, ObjectsAnswerThroughTheirOwnClassAndItsBases)
{
    // These two are made in C++ and handed over, and the script reaches them by name as globals.
    setGlobal("monster", MonsterPtr(new Monster));
    setGlobal("me", LocalPlayerPtr(new LocalPlayer));
    // The same call must work through the object and through the base class table, as with
    // Thing.isStackable(stackable). Values outside the known range give harmless answers instead
    // of errors: item id 9999 becomes 0, skill 99 reads as -1 and slot 16 as nil. The static text
    // belongs to the first speaker, so a message by Bob is turned away from the text that Ann
    // began.
    run(R"(
        local item = Item.create(104)
        assert(item:isItem() and not item:isCreature())
        assert(item:getId() == 104 and item:getStackPriority() == 5)
        assert(Item.create(9999):getId() == 0)
        local stackable = Item.create(119)
        assert(stackable:isStackable() == Thing.isStackable(stackable) and stackable:isStackable())
        local creature = Creature.create(1, 2, 3)
        assert(creature:isCreature() and not creature:isPlayer())
        assert(monster:isMonster() and monster:isCreature() and monster:getStackPriority() == 4)
        -- Speed 200 towards no square: the 1000 ms interval is raised to one server beat.
        assert(monster:getStepDuration(false, 8) == 50)
        assert(me:isLocalPlayer() and me:isPlayer() and me:getHealth() == -1)
        assert(me:getSkillLevel(99) == -1 and me:getInventoryItem(16) == nil)
        me:setSkill(2, 30, 50)
        assert(me:getSkillLevel(2) == 30 and me:getSkillLevelPercent(2) == 50)
        local text = StaticText.create('ignored')
        assert(text:addMessage('Ann', 1, 'hi') and not text:addMessage('Bob', 1, 'hi'))
        text:setColor({r = 10, g = 20, b = 30, a = 255})
        assert(text:getColor().g == 20)
    )");
}

TEST_F(WorldLuaTest, TilesAndThingsThroughTheMap)
{
    // The ground goes in first and the common item second, which gives them stack positions 0 and
    // 1 for the script below.
    g_map.addThing(item(Ground), {10, 10, 7});
    g_map.addThing(item(Common), {10, 10, 7});
    setGlobal("tile", g_map.getTile({10, 10, 7}));
    // An item added with -1 gets its place from its kind rather than from the order of adding: the
    // border, id 101, lands at position 1, between the ground and the item that was there before.
    // Asking for position 7 on a tile of three things gives nil.
    run(R"(
        assert(tile:getThingCount() == 2 and tile:isWalkable() and tile:isWalkable(true))
        local top = tile:getTopThing()
        assert(top:getStackPos() == 1 and top:getTile() == tile)
        local pos = top:getPosition()
        assert(pos.x == 10 and pos.y == 10 and pos.z == 7)
        tile:addThing(Item.create(101), -1)
        assert(#tile:getThings() == 3 and tile:getThing(1):isGroundBorder())
        assert(tile:getThing(7) == nil)
        assert(tile:getGround():getId() == 100)
    )");
}

TEST_F(WorldLuaTest, PaletteOpacityAndMissileGlobals)
{
    // Colour 80 comes back as (169, 255, 0), and -1, which is outside the palette, as white.
    run(R"(
        local c = getOufitColor(80)
        assert(c.r == 169 and c.g == 255 and c.b == 0 and c.a == 255)
        local white = getOufitColor(-1)
        assert(white.r == 255 and white.g == 255 and white.b == 255)
        setEffectOpacity(2)
    )");
    // Opacity is held between 0 and 1: the 2 from the script ends as 1, and the -3 below as 0.
    EXPECT_EQ(g_effectOpacity, 1.0f);
    run("setEffectOpacity(-3)");
    EXPECT_EQ(g_effectOpacity, 0.0f);
    // The opacity is a global that outlives the test, so it is put back to full for the tests that
    // run later.
    run("setEffectOpacity(1)");

    // Three missiles are asked for along the same two squares, but ids 0 and 99 are not valid and
    // are dropped. That leaves the one with id 2, carrying colour order 5.
    run(R"(
        addColoredMissile({x = 10, y = 10, z = 7}, {x = 12, y = 10, z = 7}, 2, 5)
        addColoredMissile({x = 10, y = 10, z = 7}, {x = 12, y = 10, z = 7}, 0, 5)
        addColoredMissile({x = 10, y = 10, z = 7}, {x = 12, y = 10, z = 7}, 99, 5)
    )");
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    EXPECT_EQ(g_map.getFloorMissiles(7)[0]->getColorOrder(), 5);
    // A flight of two squares is over after 212 ms, and the missile then leaves its floor's list.
    advance(212);
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
}

}

namespace {

TEST_F(WorldLuaTest, CreatureIconsAndNameShaderFromScripts)
{
    CreaturePtr creature(new Creature);
    setGlobal("creature", creature);
    // None of the named images or shaders exist. The shield still counts as visible, and the
    // unknown shader 'glow' leaves a log line. The true in the first call asks for a blinking
    // shield.
    run(R"(
        creature:setShieldTexture('/missing-shield', true)
        creature:setSkullTexture('/missing-skull')
        creature:setEmblemTexture('/missing-emblem')
        creature:setNameShader('glow')
        creature:setNameShader('')
    )");
    EXPECT_TRUE(creature->isShieldVisible());
    // Setting the empty name last leaves the creature without a name shader.
    EXPECT_EQ(creature->getNameShaderName(), "");
    EXPECT_TRUE(logged("name shader 'glow' not found"));
    // Blinking runs while the creature has a shield.
    creature->setShield(1);
    advance(500);
    EXPECT_FALSE(creature->isShieldVisible());
    advance(500);
    EXPECT_TRUE(creature->isShieldVisible());
    // Without a shield the blinking stops at its next turn.
    creature->setShield(0);
    // The first 500 ms still flip the shield to hidden. The second 500 ms would show it again if
    // the blinking had gone on.
    advance(500);
    advance(500);
    EXPECT_FALSE(creature->isShieldVisible()) << "the last toggle stays";
}

}
