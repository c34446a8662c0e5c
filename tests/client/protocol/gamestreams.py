"""Scenario of the scripted game server for live spectator streams.

The main connection announces streams (0xd6) and ends them (0xd7); each stream the client opens arrives as a
second connection on the same listener, logging in as account "10" with the announced token as password and
the caster as character. Main-connection steps end with a world light of intensity N (colour 0xAB) and wait
for the client's ping; the stream's own steps end with such a light on the stream connection.
"""

import struct

from gamemessages import talk
from scriptedserver import ground_field, marker
from worldmodel import Creature, Creature850, World, position, string, u8, u16, u32

CASTER = "Caster"
CASTER_ID = 0x10000009
OTHER_ID = 0x40000003
TOKENS = ["tok-one", "tok-dup", "tok-two"]


def announce(caster, token):
    return bytes([0xD6]) + string(caster) + string(token)


def stream_world(caster, other):
    """The caster's world: a field of ground round (100, 100, 7) with the caster there and a rat beside it."""
    world = World((100, 100, 7))
    ground_field(world)
    for creature, pos in ((caster, (100, 100, 7)), (other, (102, 101, 7))):
        world.creatures[creature.id] = creature
        world.place(pos, creature, -1)
    return world, caster


def spectator(s, token):
    """Accepts the stream's connection and logs it in; the stream's world is described at once."""
    conn, _ = s.listener.accept()
    conn.settimeout(15)
    view = type(s)(conn, s.report)
    view.send_challenge()
    view.read_login(account="10", password=token, character=CASTER)
    view.send(bytes([0x17]) + struct.pack("<IHB", CASTER_ID, 50, 0) + bytes([0x0a]))
    view.send(bytes([0x0f]))
    world, caster = stream_world(Creature(CASTER_ID, CASTER, outfit=(2, 1, 2, 3, 4)),
                                 Creature(OTHER_ID, "Watcher Rat", outfit=(3, 0, 0, 0, 0)))
    view.send(world.full_description() + marker(1))
    return view, world, caster


def scenario_streams(s):
    s.log_in()
    s.send(announce(CASTER, TOKENS[0]) + marker(1))
    view, world, caster = spectator(s, TOKENS[0])
    s.wait_ack()

    # The stream's own frames: the caster walks, speaks, and the stream carries presence and a channel.
    view.send(world.creature_move(caster, (101, 100, 7)) + talk(CASTER, 1, position((101, 100, 7)), "hello")
              + bytes([0x47]) + u8(2) + string("On stream") + string("details") + bytes([0xAC]) + u16(3)
              + string("World") + marker(2))
    s.wait_ack()

    # A second announcement of the same caster and one of another caster: refused.
    s.send(announce(CASTER, TOKENS[1]) + announce("Other", "tok-other") + marker(2))
    s.wait_ack()

    # The server ends the stream: the client closes its connection.
    s.send(bytes([0xD7]) + string(CASTER) + marker(3))
    view.wait_close()
    s.wait_ack()

    # A stream whose connection the server drops without a notice.
    s.send(announce(CASTER, TOKENS[2]) + marker(4))
    view, world, caster = spectator(s, TOKENS[2])
    s.wait_ack()
    view.conn.close()
    s.wait_ack()
    s.finish_online()


WATCH_TOKEN = "tok-watch"


def scenario_watched_stream(s):
    """A client started to watch the caster's stream logs in to it straight away as a spectator: account "10",
    the stream's token as password, the caster as character. The stream speaks protocol 850 with its usual
    features (no pending game: the first description starts the game; two-byte looks with addons). It describes
    its world, the caster takes a step, and the scenario waits for the client to leave."""
    s.send_challenge()
    # A client without interface settings leaves the aware range to the server (0, 0).
    s.read_login(account="10", password=WATCH_TOKEN, character=CASTER, aware=(0, 0))
    world, caster = stream_world(Creature850(CASTER_ID, CASTER, outfit=(1, 0, 0, 0, 0)),
                                 Creature850(OTHER_ID, "Watcher Rat", outfit=(2, 0, 0, 0, 0)))
    s.send(bytes([0x17]) + struct.pack("<IHB", CASTER_ID, 50, 0) + world.full_description() + marker(1))
    s.send(world.creature_move(caster, (101, 100, 7)) + world.move(1, 0) + marker(2))
    s.wait_close()


SCENARIOS = {
    "streams": scenario_streams,
    "watched_stream": scenario_watched_stream,
}
