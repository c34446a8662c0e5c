"""Scenarios of the scripted game server for the player's actions.

The table playeractions.txt, shared with the client's test, lists each Lua call with the frames the server
must receive for it; this side reads every expected frame in order and checks it byte for byte.
"""

import os

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "playeractions.txt")


def expected_frames(path=TABLE):
    """(call, frame) for every frame of the table, in order."""
    frames = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            call, _, sent = line.rpartition("=>")
            sent = sent.strip()
            if sent == "-":
                continue
            for part in sent.split("|"):
                frames.append((call.strip(), bytes.fromhex(part)))
    return frames


def scenario_actions(s):
    s.log_in()
    for call, frame in expected_frames():
        body = s.read_frame()
        s.check("%s sends %s" % (call, frame.hex()), body == frame)
        if body != frame:
            s.check("  received %s" % body.hex(), False)
    s.finish_online()


SCENARIOS = {
    "actions": scenario_actions,
}
