#!/usr/bin/env python3
"""A scripted game server for the client's login tests, on 127.0.0.1.

It speaks the game protocol's framing on its own: 32-bit frame sizes, an Adler-32 checksum over the rest of
the frame, XTEA (32 cycles, little-endian words, no chaining) with an inner size and zero padding once the
login has handed over the key, and raw RSA (pow) on the login block with the committed test key.

Usage: gameserver.py SCENARIO REPORT_FILE
It prints the port it listens on, serves one connection through the scenario and writes one line per check
to REPORT_FILE ("ok ..." or "FAIL ..."), ending with "done" when the scenario ran to its end.
"""

import os
import socket
import struct
import sys
import zlib

import gameactions
import gamewalk
import worldmodel
from worldmodel import Creature, Item, World, position, u8, u16, u32
import gamemessages
import recordings
import gamestreams
import sessionends
from scriptedserver import ground_field, marker, send_recorded_session

KEY_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gameserver_key.txt")
CHALLENGE_TIME = 0x11223344
CHALLENGE_RANDOM = 0x55
PLAYER_ID = 0x10000001
SERVER_BEAT = 50

# What the client is told to send (the test logs in with these).
ACCOUNT = "tester"
PASSWORD = "secret"
CHARACTER = "Knight"
OS_CODE = 11
EDITION = 250
CLIENT_REV = 0
KEY_SIZE = 128


def read_key():
    values = {}
    with open(KEY_FILE) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                name, value = line.strip().split("=", 1)
                values[name] = int(value)
    return values["n"], values["d"]


def adler32(data):
    a, b = 1, 0
    for byte in data:
        a = (a + byte) % 65521
        b = (b + a) % 65521
    return (b << 16) | a


DELTA = 0x9E3779B9
MASK = 0xFFFFFFFF


def xtea_encrypt(data, key):
    out = bytearray()
    for i in range(0, len(data), 8):
        v0, v1 = struct.unpack_from("<II", data, i)
        total = 0
        for _ in range(32):
            v0 = (v0 + ((((v1 << 4) ^ (v1 >> 5)) + v1) ^ (total + key[total & 3]))) & MASK
            total = (total + DELTA) & MASK
            v1 = (v1 + ((((v0 << 4) ^ (v0 >> 5)) + v0) ^ (total + key[(total >> 11) & 3]))) & MASK
        out += struct.pack("<II", v0, v1)
    return bytes(out)


def xtea_decrypt(data, key):
    out = bytearray()
    for i in range(0, len(data), 8):
        v0, v1 = struct.unpack_from("<II", data, i)
        total = (DELTA * 32) & MASK
        for _ in range(32):
            v1 = (v1 - ((((v0 << 4) ^ (v0 >> 5)) + v0) ^ (total + key[(total >> 11) & 3]))) & MASK
            total = (total - DELTA) & MASK
            v0 = (v0 - ((((v1 << 4) ^ (v1 >> 5)) + v1) ^ (total + key[total & 3]))) & MASK
        out += struct.pack("<II", v0, v1)
    return bytes(out)


def string(text):
    data = text.encode()
    return struct.pack("<H", len(data)) + data


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short message")
        piece = self.data[self.pos:self.pos + n]
        self.pos += n
        return piece

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def string(self):
        return self.take(self.u16()).decode()


class Session:
    def __init__(self, conn, report):
        self.conn = conn
        self.report = report
        self.key = None

    def check(self, what, ok):
        self.report.write(("ok " if ok else "FAIL ") + what + "\n")
        self.report.flush()

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            piece = self.conn.recv(n - len(data))
            if not piece:
                raise EOFError("peer closed")
            data += piece
        return data

    # A frame as the client sends it: size, checksum, then the body (XTEA-protected once the key is known).
    def read_frame(self):
        size = struct.unpack("<I", self.recv_exact(4))[0]
        rest = self.recv_exact(size)
        checksum = struct.unpack_from("<I", rest)[0]
        payload = rest[4:]
        if checksum != adler32(payload):
            self.check("client frame checksum", False)
        if self.key is None:
            return payload
        if len(payload) % 8:
            self.check("client frame padded to 8", False)
        plain = xtea_decrypt(payload, self.key)
        inner = struct.unpack_from("<I", plain)[0]
        return plain[4:4 + inner]

    def frame_bytes(self, body, corrupt_checksum=False):
        if self.key is not None:
            plain = struct.pack("<I", len(body)) + body
            plain += b"\0" * ((8 - len(plain) % 8) % 8)
            payload = xtea_encrypt(plain, self.key)
        else:
            payload = body
        checksum = adler32(payload) ^ (0x5A5A if corrupt_checksum else 0)
        rest = struct.pack("<I", checksum) + payload
        return struct.pack("<I", len(rest)) + rest

    def send(self, body, corrupt_checksum=False):
        self.conn.sendall(self.frame_bytes(body, corrupt_checksum))

    def send_compressed(self, body):
        # One raw-deflate stream cut at a sync flush, without the flush's last four bytes; checksum field 0.
        compressor = zlib.compressobj(wbits=-15)
        data = compressor.compress(body) + compressor.flush(zlib.Z_SYNC_FLUSH)
        data = data[:-4]
        plain = struct.pack("<I", len(data)) + data
        plain += b"\0" * ((8 - len(plain) % 8) % 8)
        rest = struct.pack("<I", 0) + xtea_encrypt(plain, self.key)
        self.conn.sendall(struct.pack("<I", len(rest)) + rest)

    def send_challenge(self, wrong_length=False):
        body = bytes([0x1f]) + struct.pack("<IB", CHALLENGE_TIME, CHALLENGE_RANDOM)
        length = len(body) + (3 if wrong_length else 0)
        self.send(struct.pack("<I", length) + body)

    def read_login(self, account=ACCOUNT, password=PASSWORD, character=CHARACTER, aware=(8, 6)):
        n, d = read_key()
        data = self.read_frame()
        r = Reader(data)
        self.check("login opcode 0x0a", r.u8() == 0x0a)
        self.check("login os %d" % OS_CODE, r.u16() == OS_CODE)
        self.check("login edition %d" % EDITION, r.u16() == EDITION)
        block = r.take(len(data) - r.pos)
        self.check("login block is the key size", len(block) == KEY_SIZE)
        plain = pow(int.from_bytes(block, "big"), d, n).to_bytes(KEY_SIZE, "big")
        b = Reader(plain)
        self.check("block starts with 0", b.u8() == 0)
        self.key = [b.u32() for _ in range(4)]
        self.check("xtea key follows", any(self.key))
        self.check("0 after the key", b.u8() == 0)
        self.check("account", b.string() == account)
        self.check("character", b.string() == character)
        self.check("password", b.string() == password)
        hardware = b.string()
        self.check("hardware id", "_SPACER_" in hardware)
        self.check("client revision", b.u32() == CLIENT_REV)
        self.check("challenge time", b.u32() == CHALLENGE_TIME)
        self.check("challenge random", b.u8() == CHALLENGE_RANDOM)
        self.check("aware range %d %d" % aware, (b.u8(), b.u8()) == aware)
        self.check("zero fill", all(byte == 0 for byte in plain[b.pos:]))

    def expect(self, what, opcode, tail=b""):
        body = self.read_frame()
        self.check(what, body == bytes([opcode]) + tail)

    def log_in(self, account=ACCOUNT):
        """Challenge, login packet, login and pending game, enter game; ends online."""
        self.send_challenge()
        self.read_login(account)
        login = bytes([0x17]) + struct.pack("<IHB", PLAYER_ID, SERVER_BEAT, 1)
        self.send(login + bytes([0x0a]))
        self.expect("enter game request", 0x0f)
        self.send(bytes([0x0f]))
        self.expect("fight modes", 0xa0, bytes([2, 0, 1]))

    def finish_online(self):
        # A light change proves the session is still being read.
        self.send_compressed(bytes([0x82, 0x07, 0xd7]))
        self.expect("logout", 0x14)
        self.conn.close()


def scenario_login(s):
    s.log_in()
    s.finish_online()


def scenario_login_error(s):
    s.send_challenge()
    s.read_login()
    s.send(bytes([0x14]) + string("Wrong password"))
    s.conn.close()


def scenario_wrong_first_length(s):
    s.send_challenge(wrong_length=True)
    s.send(bytes([0x1f]) + struct.pack("<IB", CHALLENGE_TIME, CHALLENGE_RANDOM))
    s.read_login()
    s.send(bytes([0x14]) + string("after a bad first frame"))
    s.conn.close()


def scenario_bad_checksum(s):
    s.log_in()
    s.send(bytes([0x82, 0x01, 0x02]), corrupt_checksum=True)
    s.wait_close()


def scenario_short_frame(s):
    s.log_in()
    # Creature health wants a u32 id and a u8; two bytes are there.
    s.send(bytes([0x8c, 0x01, 0x02]))
    s.wait_close()


def scenario_unknown_opcode(s):
    s.log_in()
    s.send(bytes([0x82, 0x09, 0x0b, 0x13, 0x00]))
    s.wait_close()


def scenario_injected_failure(s):
    s.log_in()
    # The test pings once its creature, whose death fails, is known.
    s.wait_ack()
    s.send(bytes([0x82, 0x09, 0x0b, 0x8c]) + struct.pack("<I", 0x40000001) + bytes([0]))
    s.wait_close()


def scenario_force_logout(s):
    s.log_in()
    s.expect("logout before the connection closes", 0x14)
    s.wait_close()


def scenario_failure_offline(s):
    s.send_challenge()
    s.read_login()
    s.send(bytes([0x13]))
    s.wait_close()


def wait_close(self):
    self.conn.settimeout(10)
    try:
        while self.conn.recv(4096):
            pass
        self.check("client closed the connection", True)
    except (ConnectionResetError, socket.timeout) as e:
        self.check("client closed the connection (%s)" % e, not isinstance(e, socket.timeout))


Session.wait_close = wait_close


def accept_next(self):
    """The client's next connection (a reconnect attempt), with no key agreed yet."""
    self.conn, _ = self.listener.accept()
    self.conn.settimeout(15)
    self.key = None


Session.accept_next = accept_next


def scenario_drop_online(s):
    # The session ends from the server's side and nobody listens any more: every attempt is refused.
    s.log_in()
    s.conn.close()
    s.listener.close()


def scenario_accept_second_attempt(s):
    s.log_in()
    s.conn.close()
    s.accept_next()
    s.conn.close()
    s.accept_next()
    s.log_in()
    s.expect("logout", 0x14)
    s.conn.close()


def scenario_hung_attempt(s):
    s.log_in()
    s.conn.close()
    # The attempt connects and hears nothing.
    s.accept_next()
    s.wait_close()


def scenario_spectator_drop(s):
    s.log_in(account="10")
    s.conn.close()
    s.listener.close()


def scenario_ping_skip(s):
    s.log_in()
    # The server's own ping is answered at once.
    s.send(bytes([0x1d]))
    s.expect("ping back", 0x1e)
    s.expect("first ping", 0x1d)
    s.send(bytes([0x1e]) + struct.pack("<I", 0))
    s.expect("second ping, left unanswered", 0x1d)
    s.expect("a ping after the lost one", 0x1d)
    s.send(bytes([0x1e]) + struct.pack("<I", 0))
    s.expect("logout", 0x14)
    s.conn.close()


def wait_ack(self):
    # The client test answers each step with a ping once its map is compared.
    while self.read_frame() != b"\x1d":
        pass


Session.wait_ack = wait_ack


class WorldSteps:
    """Plays steps against the model: each step's messages, then a world light whose intensity is the step
    number. Before sending, the model as it must then be is written next to the report (REPORT.stepN), with
    "set feature N 0|1" lines the client applies before it answers."""

    def __init__(self, session, world):
        self.session = session
        self.world = world
        self.number = 0

    def play(self, *messages, settings=()):
        self.number += 1
        with open("%s.step%d" % (self.session.report.name, self.number), "w") as f:
            for line in settings:
                f.write("set %s\n" % line)
            f.write(self.world.dump())
        self.session.send(b"".join(messages) + marker(self.number))
        self.session.wait_ack()

    def feature(self, number, on):
        self.play(settings=["feature %d %d" % (number, 1 if on else 0)])
        if on:
            self.world.features.add(number)
        else:
            self.world.features.discard(number)


def furnish(world, positions, *things):
    for pos in positions:
        world.tiles[pos] = []
        for thing in things:
            world.place(pos, thing() if callable(thing) else thing, len(world.tiles[pos]))


def scenario_world(s):
    s.log_in()
    w = World((100, 100, 7))
    steps = WorldSteps(s, w)
    player = Creature(0x10000005, "Other Player", outfit=(2, 1, 2, 3, 4))
    rat = Creature(0x40000001, "Rat", outfit=(3, 0, 0, 0, 0), speed=110)
    trader = Creature(0x80000001, "Trader", direction=1)
    for creature in (player, rat, trader):
        w.creatures[creature.id] = creature

    # Ground over floor 7 but for its last column: the skip run there goes on into floor 6, where a few
    # squares and the pictures of floor 0 lie.
    ground_field(w)
    furnish(w, [(95, 96, 7)], lambda: Item(100), lambda: Item(101), lambda: Item(102), lambda: Item(103),
            lambda: Item(119, 37), lambda: Item(104, color_order=5))
    w.place((100, 100, 7), player, -1)
    w.place((101, 100, 7), rat, -1)
    w.place((101, 100, 7), trader, -1)
    furnish(w, [(100, 100, 6), (96, 98, 6)], lambda: Item(100), lambda: Item(104))
    furnish(w, [(100, 101, 0)], lambda: Item(103))
    steps.play(w.full_description())

    # A strip on each side: new ground comes into view, then a step back.
    furnish(w, [(x, 93, 7) for x in range(92, 110)], lambda: Item(100))
    # Floor 6 is seen one square further south-east.
    furnish(w, [(x, 94, 6) for x in range(95, 98)], lambda: Item(102))
    steps.play(w.move(0, -1))
    furnish(w, [(110, y, 7) for y in range(93, 107)], lambda: Item(100), lambda: Item(119, 2))
    steps.play(w.move(1, 0))
    steps.play(w.move(0, 1))
    steps.play(w.move(-1, 0))

    # Down to 8 (floors 8 to 10 come into view), down to 9 (floor 11), and back up to 8 and 7.
    furnish(w, [(99, 99, 8), (93, 95, 8), (100, 100, 10)], lambda: Item(100), lambda: Item(104))
    steps.play(w.floor_change_down())
    furnish(w, [(97, 97, 11)], lambda: Item(100))
    steps.play(w.floor_change_down())
    furnish(w, [(97, 97, 6)], lambda: Item(103))
    steps.play(w.floor_change_up())
    furnish(w, [(101, 101, 3)], lambda: Item(100))
    steps.play(w.floor_change_up())

    # The whole area again with the environment value before every tile.
    steps.feature(13, True)
    w.set_centre((100, 100, 7))
    furnish(w, [(94, 95, 7)], lambda: Item(100), lambda: Item(119, 9))
    # Floor 7 stayed in view underground, so the creatures kept their squares; the rat's new record takes
    # it off its old one.
    w.take(rat)
    w.place((102, 101, 7), rat, -1)
    steps.play(w.full_description())

    # Tile changes.
    steps.play(w.update_tile((93, 94, 7), [Item(100), Item(102), Item(104)]))
    steps.play(w.add_thing((93, 94, 7), Item(119, 4)), w.add_thing((93, 95, 7), Item(103), 1))
    coins = w.tiles[(94, 95, 7)][1]
    steps.play(w.transform(coins, Item(119, 10)))
    steps.play(w.remove(w.tiles[(93, 94, 7)][1]))
    # Two squares at a time: a creature that jumps does not walk, so it keeps facing as it was.
    steps.play(w.creature_move(rat, (104, 101, 7)))
    steps.play(w.creature_move(rat, (104, 103, 7), by_position=False))
    steps.play(w.creature_turn(trader, 3), w.known_in_tile_update(rat, (104, 103, 7)))
    newcomer = Creature(0x40000002, "Wolf", outfit=(1, 5, 6, 7, 8))
    steps.play(w.add_thing((104, 102, 7), newcomer))

    # Creature properties.
    steps.play(w.health(rat, 40), w.outfit(player, (3, 9, 8, 7, 6)), w.speed(trader, 300), w.skull(player, 3),
               w.shield(player, 2), w.emblem(player, 1), w.color(rat, 4), w.scale(newcomer, 150),
               w.light(rat, 5, 200))

    # Effects, missiles, texts and an effect built from an item.
    steps.play(w.magic_effect((100, 100, 7), 3), w.missile((100, 100, 7), (104, 102, 7), 2),
               w.animated_text((101, 100, 7), 180, "hit"), w.special_effect((99, 99, 7), 104, 1086, 60000))

    # Back to a world without the environment value, described afresh.
    steps.feature(13, False)
    steps.play(w.full_description())
    open("%s.end" % s.report.name, "w").close()
    s.expect("logout", 0x14)
    s.conn.close()


def scenario_map_refresh(s):
    """Unresolved references ask for the map once until a description answers; the client's ping after each
    step shows what it sent in between."""
    s.log_in()
    removal = b"\x6c" + position((300, 300, 7)) + u8(1)
    move = b"\x6d" + u16(0xFFFF) + u32(0x40000099) + position((101, 100, 7))

    def step(number, *messages):
        s.send(b"".join(messages) + marker(number))

    step(1, removal, move)
    s.expect("one request for two unresolved references", 0x37)
    s.expect("no second request", 0x1d)
    step(2, removal)
    s.expect("none while one is pending", 0x1d)
    step(3, World((100, 100, 7)).full_description())
    s.expect("the description answers the request", 0x1d)
    step(4, move, removal)
    s.expect("a new request after the answer", 0x37)
    s.expect("and only one", 0x1d)
    s.finish_online()


def scenario_recorded_world(s):
    """A short session, each step waiting for the client's ping, recorded as it is sent into REPORT.wyr with
    one second between steps; the recording ends before the logout."""
    s.log_in()
    send_recorded_session(s, s.report.name + ".wyr", CHARACTER, "Recorded here", wait_ack=True)
    s.expect("logout", 0x14)
    s.conn.close()


SCENARIOS = {
    "recorded_world": scenario_recorded_world,
    "login": scenario_login,
    "login_error": scenario_login_error,
    "wrong_first_length": scenario_wrong_first_length,
    "bad_checksum": scenario_bad_checksum,
    "short_frame": scenario_short_frame,
    "unknown_opcode": scenario_unknown_opcode,
    "injected_failure": scenario_injected_failure,
    "failure_offline": scenario_failure_offline,
    "drop_online": scenario_drop_online,
    "accept_second_attempt": scenario_accept_second_attempt,
    "hung_attempt": scenario_hung_attempt,
    "spectator_drop": scenario_spectator_drop,
    "ping_skip": scenario_ping_skip,
    "force_logout": scenario_force_logout,
    "world": scenario_world,
    "map_refresh": scenario_map_refresh,
}

# The player's actions, kept in a module of their own.
SCENARIOS.update(gameactions.SCENARIOS)
SCENARIOS.update(gamemessages.SCENARIOS)
SCENARIOS.update(gamewalk.SCENARIOS)
SCENARIOS.update(recordings.SCENARIOS)
SCENARIOS.update(gamestreams.SCENARIOS)
SCENARIOS.update(sessionends.SCENARIOS)


def main():
    scenario = SCENARIOS[sys.argv[1]]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(30)
    print(listener.getsockname()[1], flush=True)
    with open(sys.argv[2], "w") as report:
        conn, _ = listener.accept()
        conn.settimeout(15)
        session = Session(conn, report)
        session.listener = listener
        try:
            scenario(session)
            report.write("done\n")
        except Exception as e:  # the report tells the test what went wrong
            report.write("FAIL %s: %s\n" % (type(e).__name__, e))


if __name__ == "__main__":
    main()
