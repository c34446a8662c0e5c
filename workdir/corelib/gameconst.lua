-- Names for the numbers the game layer passes to Lua and takes from it. The values are the program's own and
-- never change.

-- Facing and step directions (g_game.walk, creature:getDirection, the routes of g_map.findPath).
North = 0
East = 1
South = 2
West = 3
NorthEast = 4
SouthEast = 5
SouthWest = 6
NorthWest = 7
InvalidDirection = 8

-- Kinds of appearance (g_things.getThingType, thingType:getCategory). Item ids start at 100, the others at 1.
ThingCategoryItem = 0
ThingCategoryCreature = 1
ThingCategoryEffect = 2
ThingCategoryMissile = 3
ThingInvalidCategory = 4

-- How the player fights and whether it chases its target (g_game.setFightMode, g_game.setChaseMode).
FightOffensive = 1
FightBalanced = 2
FightDefensive = 3
DontChase = 0
ChaseOpponent = 1

-- The local player's skills (player:getSkillLevel).
Fist = 0
Club = 1
Sword = 2
Axe = 3
Distance = 4
Shielding = 5
Fishing = 6
LastSkill = 7

-- Inventory slots run from FirstInventorySlot up to, not including, LastInventorySlot (player:getInventoryItem).
FirstInventorySlot = 0
LastInventorySlot = 16

-- Chat and text-message modes (g_game.onTalk, g_game.onTextMessage); the others are known by number only.
MessageNone = 0
MessageSay = 1
MessageWhisper = 2
MessageYell = 3
LastServerMessageMode = 48
MessageInvalid = 255

-- The outcome of g_map.findPath, its second result.
PathFindOk = 0
PathFindSamePosition = 1
PathFindImpossible = 2
PathFindTooFar = 3
PathFindNoWay = 4

-- What a route of g_map.findPath may cross, a bit set: its fourth argument.
PathFindAllowNotSeenTiles = 1
PathFindAllowCreatures = 2
PathFindAllowNonPathable = 4
PathFindAllowNonWalkable = 8

-- How much detail a map view draws (map:setViewMode).
NearView = 0
MidView = 1
FarView = 2
HugeFar = 3
