"""Scenario of the scripted game server for recording downloads and the media notices.

The server sends a whole recording in 0xdb chunks, then half of a second one, each batch followed by a world
light whose intensity is the batch number. The bytes of the whole recording are written next to the report
(REPORT.recording) for the client test to compare with the file it stored. The recording file's own content is
not looked at by the download, so the bytes are made to hold every byte value, zeros included.

A second scenario plays a short world session, records what it sends with make_recording's Writer (as
REPORT.wyr) and then sends that recording in chunks, so the client can replay the file it downloaded.
"""

from scriptedserver import marker, send_recorded_session
from worldmodel import string, u16, u32

WHOLE_ID = 12
PARTIAL_ID = 7
CHUNK = 1000


def recording_bytes(size, seed):
    return bytes((i * 131 + seed + i // 256) % 256 for i in range(size))


def chunk(recording_id, offset, total, data):
    return bytes([0xDB]) + u32(recording_id) + u32(offset) + u32(total) + u16(len(data)) + data


def scenario_recording_download(s):
    s.log_in()
    whole = recording_bytes(5 * CHUNK + 321, 3)
    with open("%s.recording" % s.report.name, "wb") as f:
        f.write(whole)
    # What the server offers and a media notice, then the recording, one chunk a frame.
    s.send(bytes([0x19]) + string("12;7") + bytes([0x40]) + string("clip") + string("arena.webm"))
    for offset in range(0, len(whole), CHUNK):
        s.send(chunk(WHOLE_ID, offset, len(whole), whole[offset:offset + CHUNK]))
    s.send(marker(1))
    s.wait_ack()

    # Two of the three chunks of another recording; the client logs out before the rest.
    partial = recording_bytes(3 * CHUNK, 5)
    s.send(chunk(PARTIAL_ID, 0, len(partial), partial[:CHUNK]))
    s.send(chunk(PARTIAL_ID, CHUNK, len(partial), partial[CHUNK:2 * CHUNK]) + marker(2))
    s.expect("logout", 0x14)
    s.conn.close()


RECORDED_ID = 21
RECORDED_CHUNK = 100


def scenario_recorded_session_download(s):
    s.log_in()
    path = s.report.name + ".wyr"
    send_recorded_session(s, path, "Knight", "Sent here")
    with open(path, "rb") as f:
        recording = f.read()
    # Several chunks, the last one short.
    assert len(recording) > 2 * RECORDED_CHUNK and len(recording) % RECORDED_CHUNK, len(recording)
    for offset in range(0, len(recording), RECORDED_CHUNK):
        s.send(chunk(RECORDED_ID, offset, len(recording), recording[offset:offset + RECORDED_CHUNK]))
    s.expect("logout", 0x14)
    s.conn.close()


SCENARIOS = {
    "recording_download": scenario_recording_download,
    "recorded_session_download": scenario_recorded_session_download,
}
