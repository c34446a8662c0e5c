"""Scenarios of the scripted game server for the player's actions.

The table playeractions.txt, shared with the client's test, lists each Lua call with the frames the server
must receive for it; this side reads every expected frame in order and checks it byte for byte.
"""

import os

from scriptedserver import check_table

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "playeractions.txt")


def scenario_actions(s):
    check_table(s, TABLE)


SCENARIOS = {
    "actions": scenario_actions,
}
