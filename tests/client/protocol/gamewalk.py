"""Scenario of the scripted game server for walking.

The table walking.txt, shared with the client's test, lists each Lua call with the frames the server must
receive for it and the frames it answers with ("<"); this side goes through them in order, checking what it
receives byte for byte.
"""

import os
import struct

from scriptedserver import check_table

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "walking.txt")


def scenario_walking(s):
    check_table(s, TABLE)


def read_step(s):
    """The next frame that is not a ping (the client's clock runs as its test sets it)."""
    while True:
        body = s.read_frame()
        if body != bytes([0x1d]):
            return body


def scenario_walking_timed(s):
    s.log_in()
    for what, frame in (("first dash", "66"), ("dash after the wait", "66"), ("retried step", "67")):
        s.check(what, read_step(s) == bytes.fromhex(frame))
    s.send(bytes([0x82, 0x07, 0xd7]))
    s.check("logout", read_step(s) == bytes([0x14]))
    s.conn.close()


def scenario_walking_dash_ping(s):
    s.log_in()
    for ping in (150, 190):
        # The answer holds no server time: the client's clock alone makes the ping.
        s.expect("ping before the dashes with a ping of %d" % ping, 0x1d)
        s.send(bytes([0x1e]) + struct.pack("<I", 0))
        for what in ("first dash", "dash after the wait"):
            s.check("%s, ping %d" % (what, ping), read_step(s) == bytes([0x66]))
        s.send(bytes([0xb5, 0x03]))
    s.send(bytes([0x82, 0x07, 0xd7]))
    s.check("logout", read_step(s) == bytes([0x14]))
    s.conn.close()


def scenario_walking_floors(s):
    s.log_in()
    for what in ("step down onto floor 15", "step up onto floor 0"):
        s.check(what, read_step(s) == bytes([0x67]))
    s.send(bytes([0x82, 0x07, 0xd7]))
    s.check("logout", read_step(s) == bytes([0x14]))
    s.conn.close()


SCENARIOS = {
    "walking": scenario_walking,
    "walking_timed": scenario_walking_timed,
    "walking_dash_ping": scenario_walking_dash_ping,
    "walking_floors": scenario_walking_floors,
}
