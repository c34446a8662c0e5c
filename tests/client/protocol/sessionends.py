"""Scenarios of the scripted game server for the ways a login or a session ends: the server closing, refusing
or sending what cannot be read while the client logs in, a refusal followed by more messages in its frame, and
a server that never answers the client's map refresh requests, and one that drops an online session.
"""

import struct

from scriptedserver import marker
from worldmodel import position, string, u8



def scenario_login_closed(s):
    # The server reads the login and hangs up without a word.
    s.send_challenge()
    s.read_login()
    s.conn.close()


def scenario_login_bad_checksum(s):
    s.send_challenge()
    s.read_login()
    s.send(bytes([0x14]) + string("never read"), corrupt_checksum=True)
    s.wait_close()


def scenario_refusal_then_light(s):
    # One frame: the refusal, then a message that would start the game without the enter-game message.
    s.send_challenge()
    s.read_login()
    s.send(bytes([0x14]) + string("refused") + bytes([0x82, 0x09, 0x0b]))
    s.expect("logout of the cancelled login", 0x14)
    s.wait_close()


def scenario_map_refresh_ignored(s):
    """The server never answers a refresh request. Each step is an unresolved removal and a marker; the
    client pings after each step, so what it sent in between shows."""
    s.log_in()
    removal = b"\x6c" + position((300, 300, 7)) + u8(1)
    s.send(removal + marker(1))
    s.expect("the first request", 0x37)
    s.expect("ping after step 1", 0x1d)
    s.send(removal + marker(2))
    s.expect("none while the request is young", 0x1d)
    s.send(removal + marker(3))
    s.expect("a request left unanswered lapses", 0x37)
    s.expect("and is asked once", 0x1d)
    s.finish_online()


def scenario_drop_after_ping(s):
    # The session ends from the server's side once the client pings, and nobody listens any more.
    s.log_in()
    s.wait_ack()
    s.conn.close()
    s.listener.close()


SCENARIOS = {
    "login_closed": scenario_login_closed,
    "login_bad_checksum": scenario_login_bad_checksum,
    "refusal_then_light": scenario_refusal_then_light,
    "map_refresh_ignored": scenario_map_refresh_ignored,
    "drop_after_ping": scenario_drop_after_ping,
}
