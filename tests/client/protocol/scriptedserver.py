"""What the scenarios of the scripted game server share.

A step the client must finish before the next ends with a world light whose intensity is the step number and whose
colour is MARKER_COLOUR (marker). Tables shared with the client's tests list a Lua call per line with the frames
the server must receive for it ("=>", frames separated by "|", "-" for none) and those it answers with ("<");
check_table goes through them in order, checking what it receives byte for byte. The worlds are laid out on the
same field of ground, and a recorded session is sent as it is recorded.
"""

import os
import sys

from worldmodel import Item

MARKER_COLOUR = 0xAB


def marker(number):
    return bytes([0x82, number, MARKER_COLOUR])


def hex_frame(text):
    """Hex bytes separated by blanks, where "xx*n" stands for n times xx."""
    data = b""
    for token in text.split():
        byte, _, count = token.partition("*")
        data += bytes.fromhex(byte) * (int(count) if count else 1)
    return data


def table_frames(path):
    """(call, outgoing, frame) for every frame of the table, in order; outgoing frames are the server's."""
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
                part = part.strip()
                outgoing = part.startswith("<")
                frames.append((call.strip(), outgoing, hex_frame(part.lstrip("<"))))
    return frames


def check_table(s, path):
    """Logs in, plays the table and ends the session online."""
    s.log_in()
    for call, outgoing, frame in table_frames(path):
        if outgoing:
            s.send(frame)
            continue
        body = s.read_frame()
        s.check("%s sends %s" % (call, frame.hex()), body == frame)
        if body != frame:
            s.check("  received %s" % body.hex(), False)
    s.finish_online()


def ground_field(world, floor=7):
    """Ground (item 100) on every square from (92, 94) to (108, 107) of the floor, round the usual centre."""
    for x in range(92, 109):
        for y in range(94, 108):
            world.tiles[(x, y, floor)] = []
            world.place((x, y, floor), Item(100), 0)


def send_recorded_session(s, path, name, title, wait_ack=False):
    """Sends the short recorded session (make_recording.world_packets), recording it into path as it goes;
    with wait_ack each packet waits for the client's ping."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
    import make_recording

    writer = make_recording.Writer(path, name=name, title=title)
    last = 0
    for time, body in make_recording.world_packets():
        s.send(body)
        writer.packet(time, body)
        last = time
        if wait_ack:
            s.wait_ack()
    writer.end(last + 500)
    writer.close()
