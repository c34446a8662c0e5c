"""The scripted game server's own picture of the world, and the server messages that change it.

Every operation changes the model the way the client is meant to change its map, and returns the message
bytes that tell the client so. dump() writes the model in the text form the client test writes its map in,
so that the two can be compared line by line.

The item ids are those of the client test catalogue: 100 ground, 101 ground border, 102 on-bottom,
103 on-top, 104 common, 119 stackable. The protocol version is 850: creature kinds come from the id ranges,
creature records carry no unpassable byte, and a creature placed by stack priority goes on top of the
creatures already there.
"""

import struct

GROUND, BORDER, BOTTOM, TOP, CREATURE, OTHER = range(6)
MAX_THINGS = 10
SEA_FLOOR = 7
MAX_FLOOR = 15
END_OF_TILE = 0xFF00
AUTOMATIC = 255

# Item id: (stack priority, stackable)
ITEMS = {
    100: (GROUND, False),
    101: (BORDER, False),
    102: (BOTTOM, False),
    103: (TOP, False),
    104: (OTHER, False),
    119: (OTHER, True),
}

PLAYER, MONSTER, NPC = range(3)


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def string(text):
    data = text.encode()
    return u16(len(data)) + data


def position(pos):
    x, y, z = pos
    return u16(x & 0xFFFF) + u16(y & 0xFFFF) + u8(z & 0xFF)


class Item:
    def __init__(self, item_id, count=1, color_order=0, offset=(0, 0)):
        self.id = item_id
        self.count = count
        self.color_order = color_order
        self.offset = offset

    @property
    def priority(self):
        return ITEMS[self.id][0]

    @property
    def stackable(self):
        return ITEMS[self.id][1]

    def record(self):
        data = u16(self.id)
        if self.stackable:
            data += u16(self.count)
        data += u8(0) + u16(self.color_order)
        return data + struct.pack("<bb", *self.offset)

    def dump(self):
        return "i%dx%d" % (self.id, self.count if self.stackable else 1)


class Creature:
    priority = CREATURE

    def __init__(self, creature_id, name, **fields):
        self.id = creature_id
        self.name = name
        self.health = fields.get("health", 100)
        self.direction = fields.get("direction", 2)
        self.outfit = fields.get("outfit", (1, 10, 20, 30, 40))
        self.light = fields.get("light", (0, 0))
        self.speed = fields.get("speed", 220)
        self.skull = fields.get("skull", 0)
        self.shield = fields.get("shield", 0)
        self.emblem = fields.get("emblem", 0)
        self.color_order = fields.get("color_order", 0)
        self.summon = fields.get("summon", False)
        self.scale = 100
        self.shader = ""

    @property
    def kind(self):
        if 0x10000000 <= self.id <= 0x3FFFFFFF:
            return PLAYER
        if 0x40000000 <= self.id <= 0x7FFFFFFF:
            return MONSTER
        return NPC

    def outfit_record(self):
        look, head, body, legs, feet = self.outfit
        return u8(look) + u8(head) + u8(body) + u8(legs) + u8(feet)

    def body(self):
        data = u8(self.health) + u8(self.direction) + self.outfit_record()
        data += u8(self.light[0]) + u8(self.light[1]) + u16(self.speed)
        data += u8(self.skull) + u8(self.shield) + u8(self.emblem)
        # Balls, medals, highlighted ball, name mark and colour, summon.
        data += u8(0) + u8(0) + u32(0) + u8(0) + u8(0) + u8(0) + u8(1 if self.summon else 0)
        data += u16(self.color_order) + u16(0) + u16(0)
        if self.kind == NPC:
            data += u8(2)
        return data

    def unknown_record(self, forget=0):
        return u16(97) + u32(forget) + u32(self.id) + string(self.name) + self.body()

    def known_record(self):
        return u16(98) + u32(self.id) + self.body()

    def turn_record(self):
        return u16(99) + u32(self.id) + u8(self.direction)

    def record(self):
        # The client makes a new object of this record: what the record does not carry starts afresh.
        self.scale = 100
        self.shader = ""
        return self.unknown_record()

    def dump(self):
        return "c%d" % self.id

    def describe(self):
        return "creature %d %s hp=%d dir=%d outfit=%s speed=%d skull=%d shield=%d emblem=%d color=%d scale=%d " \
               "shader=%s summon=%d" % (self.id, self.name, self.health, self.direction,
                                        "/".join(str(v) for v in self.outfit), self.speed, self.skull, self.shield,
                                        self.emblem, self.color_order, self.scale, self.shader, self.summon)


class Creature850(Creature):
    """A creature as protocol 850 with its usual features writes it (the bundled work directory's recording, the
    stream a started client watches): a two-byte look, the four colours, then the addons."""

    def outfit_record(self):
        look, head, body, legs, feet = self.outfit
        return u16(look) + u8(head) + u8(body) + u8(legs) + u8(feet) + u8(0)


class World:
    def __init__(self, centre):
        self.centre = centre
        self.top, self.right, self.bottom, self.left = 6, 9, 7, 8
        self.tiles = {}
        self.creatures = {}
        self.where = {}
        self.effects = {}
        self.missiles = []
        self.texts = []
        self.features = set()

    # --- What the client does with its map ---

    def stack(self, pos):
        return self.tiles.setdefault(pos, [])

    def clean_tile(self, pos):
        for thing in self.tiles.pop(pos, []):
            if isinstance(thing, Creature):
                self.where[thing.id] = None

    def place(self, pos, thing, index):
        stack = self.stack(pos)
        if index < 0 or index == AUTOMATIC:
            # Below 4 a thing joins the end of its priority, a creature or other thing the start of its own.
            if thing.priority < CREATURE:
                index = next((i for i, t in enumerate(stack) if t.priority > thing.priority), len(stack))
            else:
                index = next((i for i, t in enumerate(stack) if t.priority >= thing.priority), len(stack))
        stack.insert(min(index, len(stack)), thing)
        if isinstance(thing, Creature):
            self.where[thing.id] = pos
        if len(stack) > MAX_THINGS:
            self.take(stack[MAX_THINGS])

    def take(self, thing):
        for pos, stack in self.tiles.items():
            if thing in stack:
                stack.remove(thing)
                if isinstance(thing, Creature):
                    self.where[thing.id] = None
                return pos, None
        return None, None

    def locate(self, thing):
        for pos, stack in self.tiles.items():
            if thing in stack:
                return pos, stack.index(thing)
        raise KeyError("thing not on the map")

    def visible_floors(self, z):
        if z <= SEA_FLOOR:
            return list(range(SEA_FLOOR, -1, -1))
        return list(range(z - 2, min(z + 2, MAX_FLOOR) + 1))

    def aware(self, pos):
        x, y, z = pos
        cx, cy, cz = self.centre
        if z not in self.visible_floors(cz):
            return False
        x += z - cz
        y += z - cz
        return cx - self.left <= x <= cx + self.right and cy - self.top <= y <= cy + self.bottom

    def set_centre(self, centre):
        if centre == self.centre:
            return
        self.centre = centre
        for creature_id, pos in list(self.where.items()):
            if pos is not None and not self.aware(pos):
                self.take(self.creatures[creature_id])

    # --- Descriptions ---

    def floor_positions(self, x, y, z, width, height, offset):
        return [(x + nx + offset, y + ny + offset, z) for nx in range(width) for ny in range(height)]

    def describe(self, positions):
        """The tile descriptions of the positions in order: each tile not skipped lists its things, then the
        end marker carries how many of the following tiles are empty."""
        data = b""
        i = 0
        while i < len(positions):
            pos = positions[i]
            if 13 in self.features:
                data += u16(0)
            for thing in self.tiles.get(pos, []):
                data += thing.record()
            skip = 0
            while i + 1 + skip < len(positions) and skip < 255 and not self.tiles.get(positions[i + 1 + skip]):
                skip += 1
            data += u16(END_OF_TILE | skip)
            i += 1 + skip
        # The client reads each description anew: what is described replaces what it had there.
        for pos in positions:
            if not self.tiles.get(pos):
                self.tiles.pop(pos, None)
        return data

    def area_positions(self, x, y, z, width, height):
        positions = []
        for nz in self.visible_floors(z):
            positions += self.floor_positions(x, y, nz, width, height, z - nz)
        return positions

    def full_description(self):
        cx, cy, cz = self.centre
        positions = self.area_positions(cx - self.left, cy - self.top, cz, self.left + self.right + 1,
                                        self.top + self.bottom + 1)
        return b"\x64" + position(self.centre) + self.describe(positions)

    def move(self, dx, dy):
        cx, cy, cz = self.centre
        cx += dx
        cy += dy
        width = self.left + self.right + 1
        height = self.top + self.bottom + 1
        if dy < 0:
            positions = self.area_positions(cx - self.left, cy - self.top, cz, width, 1)
        elif dy > 0:
            positions = self.area_positions(cx - self.left, cy + self.bottom, cz, width, 1)
        elif dx > 0:
            positions = self.area_positions(cx + self.right, cy - self.top, cz, 1, height)
        else:
            positions = self.area_positions(cx - self.left, cy - self.top, cz, 1, height)
        opcode = {(0, -1): 0x65, (1, 0): 0x66, (0, 1): 0x67, (-1, 0): 0x68}[(dx, dy)]
        data = u8(opcode) + self.describe(positions)
        self.set_centre((cx, cy, cz))
        return data

    def floor_change_up(self):
        cx, cy, cz = self.centre
        cz -= 1
        x, y = cx - self.left, cy - self.top
        width, height = self.left + self.right + 1, self.top + self.bottom + 1
        positions = []
        if cz == SEA_FLOOR:
            for floor in range(5, -1, -1):
                positions += self.floor_positions(x, y, floor, width, height, 8 - floor)
        elif cz > SEA_FLOOR:
            positions = self.floor_positions(x, y, cz - 2, width, height, 3)
        data = b"\xbe" + self.describe(positions)
        self.set_centre((cx + 1, cy + 1, cz))
        return data

    def floor_change_down(self):
        cx, cy, cz = self.centre
        cz += 1
        x, y = cx - self.left, cy - self.top
        width, height = self.left + self.right + 1, self.top + self.bottom + 1
        positions = []
        if cz == SEA_FLOOR + 1:
            for i, floor in enumerate(range(cz, cz + 3)):
                positions += self.floor_positions(x, y, floor, width, height, -1 - i)
        elif SEA_FLOOR + 1 < cz <= 13:
            positions = self.floor_positions(x, y, cz + 2, width, height, -3)
        data = b"\xbf" + self.describe(positions)
        self.set_centre((cx - 1, cy - 1, cz))
        return data

    def update_tile(self, pos, things):
        self.tiles[pos] = []
        for thing in things:
            self.place(pos, thing, len(self.tiles[pos]))
        return b"\x69" + position(pos) + self.describe([pos])

    # --- Tile and creature updates ---

    def add_thing(self, pos, thing, index=AUTOMATIC):
        if isinstance(thing, Creature):
            self.creatures[thing.id] = thing
        self.place(pos, thing, index)
        return b"\x6a" + position(pos) + u8(index) + thing.record()

    def reference(self, thing):
        if isinstance(thing, Creature):
            return u16(0xFFFF) + u32(thing.id)
        pos, index = self.locate(thing)
        return position(pos) + u8(index)

    def transform(self, old, new):
        ref = self.reference(old)
        pos, index = self.locate(old)
        self.take(old)
        self.place(pos, new, index)
        return b"\x6b" + ref + new.record()

    def remove(self, thing):
        ref = self.reference(thing)
        self.take(thing)
        return b"\x6c" + ref

    def creature_move(self, creature, to, by_position=True):
        if by_position:
            pos, index = self.locate(creature)
            ref = position(pos) + u8(index)
        else:
            ref = u16(0xFFFF) + u32(creature.id)
        self.take(creature)
        self.place(to, creature, -1)
        return b"\x6d" + ref + position(to)

    def creature_turn(self, creature, direction):
        """A tile update of the creature's tile that carries the creature as a turn record."""
        creature.direction = direction
        pos, _ = self.locate(creature)
        data = b"\x69" + position(pos)
        if 13 in self.features:
            data += u16(0)
        for thing in self.tiles[pos]:
            data += thing.turn_record() if thing is creature else thing.record()
        return data + u16(END_OF_TILE)

    def known_in_tile_update(self, creature, pos):
        """A tile update that lists a creature the client already knows through its known-creature record."""
        data = b"\x69" + position(pos)
        if 13 in self.features:
            data += u16(0)
        for thing in self.tiles[pos]:
            data += thing.known_record() if thing is creature else thing.record()
        return data + u16(END_OF_TILE)

    def health(self, creature, value):
        creature.health = value
        return b"\x8c" + u32(creature.id) + u8(value)

    def outfit(self, creature, outfit):
        creature.outfit = outfit
        return b"\x8e" + u32(creature.id) + creature.outfit_record()

    def speed(self, creature, value):
        creature.speed = value
        return b"\x8f" + u32(creature.id) + u16(value)

    def skull(self, creature, value):
        creature.skull = value
        return b"\x90" + u32(creature.id) + u8(value)

    def shield(self, creature, value):
        creature.shield = value
        return b"\x91" + u32(creature.id) + u8(value)

    def emblem(self, creature, value):
        creature.emblem = value
        return b"\x34" + u32(creature.id) + u8(value)

    def color(self, creature, value):
        creature.color_order = value
        return b"\x35" + u32(creature.id) + u16(value)

    def scale(self, creature, hundredths):
        creature.scale = hundredths
        return b"\xda" + u32(creature.id) + u16(hundredths)

    def light(self, creature, intensity, colour):
        creature.light = (intensity, colour)
        return b"\x8d" + u32(creature.id) + u8(intensity) + u8(colour)

    # --- Effects, missiles, texts ---

    def magic_effect(self, pos, effect_id):
        self.effects.setdefault(pos, []).append(effect_id)
        return b"\x83" + position(pos) + (u16(effect_id) if 16 in self.features else u8(effect_id))

    def special_effect(self, pos, item_id, effect_id, duration):
        self.effects.setdefault(pos, []).append(effect_id)
        return b"\x43" + position(pos) + u16(item_id) + struct.pack("<Q", duration)

    def missile(self, source, target, missile_id):
        self.missiles.append((source, missile_id))
        return b"\x85" + position(source) + position(target) + u16(missile_id)

    def animated_text(self, pos, colour, text):
        self.texts.append((pos, text))
        return b"\x84" + position(pos) + u8(colour) + string(text)

    # --- The comparison text ---

    def dump(self):
        lines = ["centre %d %d %d" % self.centre]
        for pos in sorted(self.tiles, key=lambda p: (p[2], p[0], p[1])):
            if self.tiles[pos]:
                lines.append("tile %d %d %d: %s" % (pos + (" ".join(t.dump() for t in self.tiles[pos]),)))
        for creature_id in sorted(self.creatures):
            lines.append(self.creatures[creature_id].describe())
        for pos in sorted(self.effects, key=lambda p: (p[2], p[0], p[1])):
            lines.append("effect %d %d %d: %s" % (pos + (" ".join(str(e) for e in self.effects[pos]),)))
        for pos, missile_id in sorted(self.missiles, key=lambda m: m[0][2]):
            lines.append("missile %d %d %d: %d" % (pos + (missile_id,)))
        for pos, text in self.texts:
            lines.append("text %d %d %d: %s" % (pos + (text,)))
        return "\n".join(lines) + "\n"
