#!/usr/bin/env python3
"""Writes the game_session target's seeds: a session that sees its world and logs out, live streams the server
starts and ends, a replay sought, restarted and paused from its callbacks, a frame that fails and the reconnects
after it, an opcode hook that logs out in the middle of a frame, and the session test's messages in one session.

Each seed is 13 bytes of feature bits, a count and that many action bytes, then frames of a kind byte (bits
0..1: 0 main connection, 1 live stream, 2 replay packet, 3 replay end; bits 2..3 which stream; bits 4..5 how
many program frames follow; bits 6..7 their length: 16 ms, 250 ms, 1.1 s, 4.1 s), a 16-bit length and the body.
The first actions go to the login's own callbacks: onEnterGame, onGameStart, then onReplaySessionStart when the
seed has a replay.

Usage: gamesessioncorpus.py FOLDER
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "client", "protocol"))

from worldmodel import Creature, Item, World, string, u8, u16, u32  # noqa: E402
import gamemessages  # noqa: E402
import gamestreams  # noqa: E402

FEATURE_BYTES = 13
# The features of the session tests' scripted server; the world model writes records without the later ones.
SESSION_FEATURES = (1, 2, 3, 35)
# The two-byte look and the addons byte of the live stream's creatures.
STREAM_FEATURES = SESSION_FEATURES + (42, 44)

MAIN, STREAM, REPLAY, REPLAY_END = range(4)
SHORT, QUARTER, SECOND, LONG = range(4)

# Actions: the low 4 bits pick one, the high 4 bits are its argument.
NOTHING, SAFE_LOGOUT, FORCE_LOGOUT, CANCEL_LOGIN, RECONNECT, LOGIN, CLOSE_STREAM, CLOSE_ALL_STREAMS, SEEK, \
    RESTART, PAUSE_OR_RESUME, SPEED, OPEN_REPLAY, OPCODE_HOOK, OPEN_STREAM, SCHEDULE_RECONNECT = range(16)


def action(kind, arg=0):
    return kind | arg << 4


def features(numbers=SESSION_FEATURES, replay_flags=0):
    bits = bytearray(FEATURE_BYTES)
    for n in numbers:
        bits[n // 8] |= 1 << (n % 8)
    bits[-1] |= replay_flags << 5
    return bytes(bits)


def frame(body, destination=MAIN, stream=0, frames=1, step=SHORT):
    kind = destination | stream << 2 | frames << 4 | step << 6
    return u8(kind) + u16(len(body)) + body


def seed(actions, frames, feature_bits=None):
    return (feature_bits or features()) + u8(len(actions)) + bytes(actions) + b"".join(frames)


# The aware range of the small world, and the default one of the live stream's world.
SMALL_RANGE = b"\x33\x03\x03"
DEFAULT_RANGE = b"\x33\x12\x0e"


def small_world():
    w = World((100, 100, 7))
    w.top, w.right, w.bottom, w.left = 1, 1, 1, 1
    for pos in [(99, 99, 7), (100, 100, 7), (101, 101, 7)]:
        w.tiles[pos] = []
        w.place(pos, Item(100), 0)
    rat = Creature(0x40000001, "Rat", outfit=(1, 2, 3, 4, 5))
    w.creatures[rat.id] = rat
    w.place((100, 100, 7), rat, -1)
    return w, rat


def description(w):
    return SMALL_RANGE + w.full_description()


def seeds():
    w, rat = small_world()
    yield "world_then_logout", seed(
        [NOTHING, NOTHING, action(SAFE_LOGOUT), action(FORCE_LOGOUT)],
        [frame(description(w)), frame(w.move(0, -1) + w.move(1, 0)),
         frame(w.health(rat, 40) + w.magic_effect((100, 100, 7), 3)),
         frame(b"\x14" + string("Your session ended."), frames=2, step=QUARTER)])

    w, rat = small_world()
    caster, token = gamestreams.CASTER, gamestreams.TOKENS[0]
    stream_world, _ = gamestreams.stream_world(Creature(gamestreams.CASTER_ID, caster, outfit=(2, 1, 2, 3, 4)),
                                               Creature(gamestreams.OTHER_ID, "Watcher Rat", outfit=(3, 0, 0, 0, 0)))
    stream_login = b"\x17" + struct.pack("<IHB", gamestreams.CASTER_ID, 50, 0) + b"\x0f"
    yield "streams_start_and_end", seed(
        [NOTHING, NOTHING, NOTHING, NOTHING, action(CLOSE_STREAM, 1)],
        [frame(gamestreams.announce(caster, token)),
         frame(stream_login, STREAM), frame(DEFAULT_RANGE + stream_world.full_description(), STREAM),
         frame(gamestreams.announce("Other", "tok-two")),
         frame(gamemessages.talk(caster, 1, b"", "hello") + b"\x28", STREAM, step=QUARTER),
         frame(b"\xd7" + string(caster), frames=2, step=SECOND)], features(STREAM_FEATURES))

    w, rat = small_world()
    replay_steps = [description(w), w.move(0, -1), w.creature_turn(rat, 1), w.move(0, 1),
                    w.animated_text((100, 100, 7), 5, "hit"), w.move(-1, 0)]
    frames = [frame(body, REPLAY, frames=1, step=QUARTER) for body in replay_steps]
    frames.append(frame(b"", REPLAY_END, frames=3, step=SECOND))
    yield "replay_seek_restart_pause", seed(
        [NOTHING, NOTHING, action(SEEK, 15), action(SPEED, 6), action(PAUSE_OR_RESUME, 0),
         action(PAUSE_OR_RESUME, 1), action(RESTART), action(SEEK, 7), NOTHING, action(RESTART)],
        frames, features(replay_flags=3))

    w, rat = small_world()
    yield "failed_frame_reconnects", seed(
        [NOTHING, NOTHING, NOTHING, action(RECONNECT), NOTHING, action(SCHEDULE_RECONNECT)],
        [frame(description(w)), frame(b"\x01\x02", frames=3, step=SECOND),
         frame(b"\x0f", frames=3, step=LONG), frame(b"\x00", frames=3, step=LONG),
         frame(b"\x0f" + description(w), frames=3, step=LONG)])

    w, rat = small_world()
    yield "hook_logs_out_mid_frame", seed(
        [NOTHING, action(OPCODE_HOOK), NOTHING, action(FORCE_LOGOUT), action(LOGIN), action(CANCEL_LOGIN)],
        [frame(description(w) + w.move(0, -1) + w.move(1, 0)), frame(b"\x0f", frames=2, step=QUARTER)])

    w, rat = small_world()
    yield "replay_and_stream_closed_from_callbacks", seed(
        [NOTHING, NOTHING, action(OPEN_STREAM, 2), action(CLOSE_ALL_STREAMS), action(OPEN_REPLAY),
         action(RESTART), action(CLOSE_STREAM, 0)],
        [frame(description(w), REPLAY, frames=2, step=QUARTER),
         frame(gamestreams.announce(caster, token) + b"\x82\x01\xab"),
         frame(w.move(0, -1), REPLAY, frames=3, step=SECOND),
         frame(b"\xd7" + string(caster), frames=1, step=SECOND)])

    collector = gamemessages.Collector()
    gamemessages.all_steps(collector)
    yield "session_messages", seed(
        [], [frame(body, frames=1, step=QUARTER) for body in collector.bodies],
        features())


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
