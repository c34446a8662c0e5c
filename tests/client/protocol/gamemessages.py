"""Scenario of the scripted game server for chat, player state, containers and trades, companions, markets
and extended opcodes.

Each step sends one or a few server messages, then a world light whose intensity is the step number. Before
sending, the step is written next to the report (REPORT.stepN):
    body HEX          the messages, for the client test to replay on a stream session afterwards
    call LINE         a g_game callback the main session raises, in order ("name|arg|arg...")
    session LINE      a callback the same bytes raise on a stream session (session id 3)
    model KEY VALUE   what the client's model shows after the step
    log TEXT          a warning or error line the step logs
    set modes N       message modes of protocol version N from the next step on
Callback arguments are written as the client test's Lua writes them: whole numbers in decimal, tables as
{...} (keys sorted when not a list), game objects as obj<id>, nil and booleans by name.
"""

import struct

from scriptedserver import marker
from worldmodel import Item, position, string, u8, u16, u32

CRITTER = 0x40000001


def u64(v):
    return struct.pack("<Q", v)


def pos_text(pos):
    return "{x=%d,y=%d,z=%d}" % pos


class MessageSteps:
    def __init__(self, session):
        self.session = session
        self.number = 0

    def step(self, body=b"", calls=(), session=(), model=(), log=(), settings=()):
        self.number += 1
        with open("%s.step%d" % (self.session.report.name, self.number), "w") as f:
            f.write("body %s\n" % body.hex())
            for line in calls:
                f.write("call %s\n" % line)
            for line in session:
                f.write("session %s\n" % line)
            for key, value in model:
                f.write("model %s %s\n" % (key, value))
            for text in log:
                f.write("log %s\n" % text)
            for line in settings:
                f.write("set %s\n" % line)
        self.session.send(body + marker(self.number))
        self.session.wait_ack()


def item(thing):
    """An item record outside a tile: the tile's draw offset is not carried."""
    return thing.record()[:-2]


def talk(name, mode_byte, tail, text, extra=None):
    data = bytes([0xAA]) + string(name) + u8(mode_byte) + tail + string(text)
    return data + (string(extra) if extra is not None else b"")


def chat_steps(m):
    here = (100, 100, 7)
    # Server bytes of protocol 850: 1 say (position), 7 channel, 6 private (nothing), 9 a skipped value,
    # 58 a channel line with an extra text, 59 a spoken line with an extra text.
    m.step(talk("Knight", 1, position(here), "hello"),
           calls=["onTalk|Knight|0|1|hello|0|%s|" % pos_text(here)],
           session=["onStreamCreatureSay|3|Knight|0|1|hello|0|%s|" % pos_text(here)])
    m.step(talk("Knight", 7, u16(5), "hi all"),
           calls=["onTalk|Knight|0|7|hi all|5|nil|"], session=["onTalk|Knight|0|7|hi all|5|nil|"])
    m.step(talk("Friend", 6, b"", "psst"),
           calls=["onTalk|Friend|0|4|psst|0|nil|"], session=["onTalk|Friend|0|4|psst|0|nil|"])
    m.step(talk("Gm", 9, u32(0xDEADBEEF), "notice"),
           calls=["onTalk|Gm|0|46|notice|0|nil|"], session=["onTalk|Gm|0|46|notice|0|nil|"])
    m.step(talk("Trader", 58, u16(9), "buy", "offer"),
           calls=["onTalk|Trader|0|58|buy|9|nil|offer"], session=["onTalk|Trader|0|58|buy|9|nil|offer"])
    m.step(talk("Bard", 59, position(here), "la", "song"),
           calls=["onTalk|Bard|0|59|la|0|%s|song" % pos_text(here)],
           session=["onStreamCreatureSay|3|Bard|0|59|la|0|%s|song" % pos_text(here)])
    m.step(bytes([0xAB]) + u8(2) + u16(1) + string("Help") + u16(2) + string("Trade"),
           calls=["onChannelList|{{1,Help},{2,Trade}}"])
    m.step(bytes([0xAC]) + u16(3) + string("World"), calls=["onOpenChannel|3|World"])
    m.step(bytes([0xAD]) + string("Friend"), calls=["onOpenPrivateChannel|Friend"])
    m.step(bytes([0xAE]) + u16(4), calls=["onRuleViolationChannel|4"])
    m.step(bytes([0xAF]) + string("bob") + bytes([0xB0]) + string("bob") + bytes([0xB1]),
           calls=["onRuleViolationRemove|bob", "onRuleViolationCancel|bob", "onRuleViolationLock"])
    # A session's own channels raise the player's channel callbacks, then the session's with the caster.
    m.step(bytes([0xB2]) + u16(7) + string("Own"), calls=["onOpenOwnPrivateChannel|7|Own"],
           session=["onOpenOwnPrivateChannel|7|Own", "onStreamOpenChannel||7|Own"])
    m.step(bytes([0xB3]) + u16(7), calls=["onCloseChannel|7"],
           session=["onCloseChannel|7", "onStreamCloseChannel||7"])
    m.step(bytes([0xB4, 8]) + u16(5) + string("in channel") + bytes([0xB4, 1]) + string("look"),
           calls=["onTextMessage|6|in channel", "onTextMessage|1|look"])
    # Rising numbers come with the modes of the newer protocol versions.
    m.step(settings=["modes 900"])
    m.step(bytes([0xB4, 21]) + position(here) + u32(0) + u8(5) + u32(120) + u8(6) + string("hit"),
           calls=["onTextMessage|21|hit"], model=[("texts", "120")])
    m.step(bytes([0xB4, 23]) + position((101, 100, 7)) + u32(0) + u8(7) + string("healed"),
           calls=["onTextMessage|23|healed"], model=[("texts", "120,0")], settings=["modes 850"])
    m.step(bytes([0xD2]) + u32(9) + string("pal") + u8(1),
           calls=["onAddVip|9|pal|1|0|false"], model=[("vip9", "pal/1")])
    m.step(bytes([0xD3]) + u32(9) + u8(2), calls=["onVipStateChange|9|2"], model=[("vip9", "pal/2")])
    m.step(bytes([0xD4]) + u32(9), calls=["onVipStateChange|9|0"], model=[("vip9", "pal/0")])
    m.step(bytes([0xF3]) + u16(1) + string("someone") + u8(0))
    m.step(bytes([0x96]) + u32(77) + u16(104) + u8(1) + u16(2) + u16(100) + string("text") + string("me")
           + string("today"), calls=["onEditText|77|104|100|text|me|today"])
    m.step(bytes([0x97]) + u8(3) + u32(78) + string("list"), calls=["onEditList|78|3|list"])


def player_steps(m):
    m.step(bytes([0x9F]) + u8(1) + u8(4) + u16(2) + u8(10) + u8(11),
           model=[("premium", "1"), ("vocation", "4"), ("spells", "10,11")])
    # Features 28, 6, 8, 9, 10, 20 and 43 are off: 16-bit health, mana and free capacity, no total capacity.
    stats = (u16(150) + u16(200) + u16(5000) + u64(1234) + u16(8) + u8(50) + u16(30) + u16(40) + u8(3) + u8(20)
             + u32(100))
    m.step(bytes([0xA0]) + stats,
           model=[("stats", "hp=150/200 cap=50/0 exp=1234 level=8/50 mana=30/40 magic=3/20 base=3 soul=100 "
                             "stamina=0 speed=0 regen=0 training=0")])
    skills = b"".join(u32(10 + i) + u8(i) for i in range(7))
    m.step(bytes([0xA1]) + skills, model=[("skills", "10/0/10 11/1/11 12/2/12 13/3/13 14/4/14 15/5/15 16/6/16")])
    m.step(bytes([0xA2]) + u8(5), model=[("states", "5")])
    m.step(bytes([0xA3]))
    m.step(bytes([0xA4]) + u8(3) + u32(1000) + bytes([0xA5]) + u8(1) + u32(2000) + bytes([0xA6]) + u32(500),
           calls=["onSpellCooldown|3|1000", "onSpellGroupCooldown|1|2000", "onMultiUseCooldown|500"])
    m.step(bytes([0x78]) + u8(3) + item(Item(104)), model=[("inventory3", "104")])
    m.step(bytes([0x79]) + u8(3), model=[("inventory3", "none")])
    m.step(bytes([0xF5]) + u16(3) + b"\x01" * 15)
    m.step(bytes([0xB6]) + u16(100))
    m.step(bytes([0xDC]) + u8(7), calls=["onTutorialHint|7"])
    m.step(bytes([0xDD]) + position((100, 101, 7)) + u8(2) + string("mark"),
           calls=["onAddAutomapFlag|{x=100,y=101,z=7}|2|mark"])
    m.step(bytes([0xE9]) + string("ding"), calls=["onReceiveSound|ding"])


def container_steps(m):
    bag = item(Item(104))
    coins = item(Item(119, count=5))
    m.step(bytes([0x6E]) + u8(0) + bag + string("Bag") + u8(8) + u8(0) + u8(1) + u16(12) + u16(0) + u16(8)
           + u8(2) + bag + coins, model=[("container0", "Bag cap=8 parent=0 pages=1/12/0/8 items=104,119x5")])
    m.step(bytes([0x70]) + u8(0) + u16(0) + item(Item(119, count=2)),
           model=[("container0", "Bag cap=8 parent=0 pages=1/12/0/8 items=119x2,104,119x5")])
    m.step(bytes([0x71]) + u8(0) + u16(1) + item(Item(119, count=9)),
           model=[("container0", "Bag cap=8 parent=0 pages=1/12/0/8 items=119x2,119x9,119x5")])
    m.step(bytes([0x72]) + u8(0) + u16(0),
           model=[("container0", "Bag cap=8 parent=0 pages=1/12/0/8 items=119x9,119x5")])
    m.step(bytes([0x70]) + u8(5) + u16(0) + bag, model=[("container5", "none")], log=["container not found"])
    m.step(bytes([0x6E]) + u8(0) + bag + string("Box") + u8(4) + u8(1) + u8(0) + u16(4) + u16(0) + u16(0) + u8(0),
           model=[("container0", "Box cap=4 parent=1 pages=0/4/0/0 items=")])
    m.step(bytes([0x6F]) + u8(0), model=[("container0", "none")])
    sword = u16(104) + u16(0) + u16(500) + u8(1) + string("sword")
    gold = u16(119) + u16(0) + u16(501) + u16(20) + string("coins")
    m.step(bytes([0x7A]) + u16(2) + sword + u32(100) + u32(50) + gold + u32(1) + u32(0),
           calls=["onOpenNpcTrade|{{obj104,sword,100,50,500},{obj119,coins,1,0,501}}"])
    m.step(bytes([0x7A]) + u16(65535) + u16(1) + sword + u64(5000000000) + u64(7),
           calls=["onOpenNpcTrade|{{obj104,sword,5000000000,7,500}}"])
    m.step(bytes([0x7A]) + u16(0), calls=["onOpenNpcTrade|{}"])
    m.step(bytes([0x7B]) + u64(1000) + u16(1) + u16(104) + u16(500) + u32(3), calls=["onPlayerGoods|1000|{{obj104,3}}"])
    m.step(bytes([0x7C]), calls=["onCloseNpcTrade"])
    m.step(bytes([0x7D]) + string("bob") + u16(2) + bag + coins, calls=["onOwnTrade|bob|{obj104,obj119}"])
    m.step(bytes([0x7E]) + string("bob") + u16(0), calls=["onCounterTrade|bob|{}"])
    m.step(bytes([0x7F]), calls=["onCloseTrade"])


def critter_record():
    return (u32(21) + u16(5) + u16(104) + u8(12) + u32(3000) + u8(1) + u8(2) + u8(3) + string("1,2") + u8(4)
            + string("fly"))


CRITTER_TEXT = "{ability=fly,critball=104,critter=5,experience=3000,id=21,level=12,location=4,lookTypes=1,2," \
               "sex=1,tm1=2,tm2=3}"


def companion_steps(m):
    c = u32(CRITTER)
    m.step(bytes([0xFA]) + c + u8(40) + u32(900),
           calls=["onOwnExperiencePercentChange|40", "onOwnExperienceChange|900", "onOwnCritterChange|obj%d|nil" % CRITTER],
           model=[("critter", "own=1 exp=40/900 hp=0/0"), ("owncritter", str(CRITTER))])
    m.step(bytes([0xE8]) + c + u32(80) + u32(100), calls=["onOwnCritterChange|obj%d|obj%d" % (CRITTER, CRITTER), "onOwnHealthChange|80|100"],
           model=[("critter", "own=1 exp=40/900 hp=80/100")])
    m.step(bytes([0xF9]) + c, calls=["onBattlemodeCreatureDisappear", "onOwnExperiencePercentChange|-1"],
           model=[("critter", "own=0 exp=40/900 hp=80/100"), ("owncritter", "none")])
    m.step(bytes([0xE2]) + c + u8(2) + u8(3) + bytes([0xE5]) + c + u32(5) + bytes([0xE3]) + c + u8(1)
           + bytes([0xEF]) + c + u8(1) + bytes([0xEA]) + c + bytes([0xEB]) + c + bytes([0x3A]) + c,
           model=[("marks", "medals=5 summon=1 colorable=1 morphling=1 sketchling=1")])
    # Unknown creatures: every field is read, so the next message still reads right.
    m.step(bytes([0xE2]) + u32(999) + u8(1) + u8(1) + bytes([0xEF]) + u32(999) + u8(1) + bytes([0xE9])
           + string("after"), calls=["onReceiveSound|after"], log=["could not get creature"])
    m.step(bytes([0xEC, 1, 0xED, 2, 0xEE, 1, 0x39, 0]), model=[("flags", "transform=1 memory=0 free=1 sketch=0")])
    m.step(bytes([0xFE]) + u8(1) + item(Item(104)) + u8(2) + u8(3), calls=["onAddCritter|1|obj104|2|3"])
    m.step(bytes([0xFF]) + u8(0), calls=["onAddCritters|{}"])
    m.step(bytes([0xFF]) + u8(1) + u8(4) + item(Item(104)) + u8(5) + u8(6), calls=["onAddCritters|{{4,obj104,5,6}}"])
    m.step(bytes([0xFB]) + u8(1) + string("bite") + u8(9), calls=["onCritterSpell|1|bite|9"])
    m.step(bytes([0xDE]) + string("dex") + bytes([0xE4, 1, 0xE4, 2]),
           calls=["onReceiveCritdexCh|dex", "onOpenDuelWindow|true", "onOpenDuelWindow|false"])
    m.step(bytes([0xE0]) + u32(1) + critter_record(), calls=["onReceivePlayerCritterList|{%s}" % CRITTER_TEXT])
    m.step(bytes([0xDF]) + u32(0))
    m.step(bytes([0xDF]) + u32(0x80000000), calls=["onReceiveCritMarket|{}"])
    offer = u32(31) + u16(104) + u32(10) + u32(4) + u64(250) + u32(99) + string("seller")
    m.step(bytes([0xE1, 1]) + u32(1) + offer,
           calls=["onReceiveItemsMarketSell|{{amount_sold=4,amount_total=10,date_limit=99,id=31,itemid=104,"
                  "price=250,seller=seller}}"])
    # Buy offers: the price takes all 64 bits.
    bid = u32(32) + u16(105) + u32(20) + u32(5) + u64(5000000000) + u32(100) + string("buyer")
    m.step(bytes([0xE1, 2]) + u32(1) + bid,
           calls=["onReceiveItemsMarketBuy|{{amount_bought=5,amount_total=20,buyer=buyer,date_limit=100,id=32,"
                  "itemid=105,price=5000000000}}"])
    m.step(bytes([0xE1, 3]) + u32(1) + u16(104) + u32(6) + bytes([0xE1, 4]) + u32(1) + u16(104) + u16(7)
           + string("Sword") + bytes([0xE1, 5]),
           calls=["onReceiveItemsMarketPlayerGoods|{{amount=6,itemid=104}}",
                  "onReceiveItemsMarketList|{{item_name=Sword,itemid=104,sprite=7}}"])


def extended(opcode, payload, tail=b""):
    return bytes([0x32]) + u16(opcode) + u32(len(payload)) + payload + tail


def extended_steps(m):
    # Lua modules hear their opcodes before the client may send its own.
    m.step(extended(0x179B, b"xyz"), calls=["ext|6043|xyz"], model=[("extended", "0")])
    m.step(extended(0, b""), model=[("extended", "1")])
    # The ping answer's value follows the payload: the next message reads right only when it was taken.
    m.step(extended(2, b"abc", u32(777)) + bytes([0xE9]) + string("pong"), calls=["onReceiveSound|pong"])
    m.step(extended(0x179B, b"mod") + extended(0x17A1, b"") + extended(7, b"ab"),
           calls=["ext|6043|mod", "ext|6049|", "ext|7|ab"])
    refused = ["Invalid creature recolor payload ignored", "Invalid world shader payload ignored",
               "Invalid material corruption payload ignored", "Invalid light override payload ignored",
               "Invalid corruption session payload ignored"]
    # The map refuses malformed payloads only while a corruption session is on.
    m.step(extended(0x17A0, b"\x01\x01"), model=[("corruption", "1")])
    for opcode, warning in zip(range(0x179C, 0x17A1), refused):
        m.step(extended(opcode, b"\xff"), log=[warning])
    m.step(extended(0x17A0, b"\x01\x00"), model=[("corruption", "0")])


def all_steps(m):
    # The client test puts its creature on the map at the first step.
    m.step()
    chat_steps(m)
    player_steps(m)
    container_steps(m)
    companion_steps(m)
    extended_steps(m)
    m.step(bytes([0x28]), calls=["onDeath|100"], session=["onStreamSessionCasterDeath||100"],
           model=[("dead", "1")])


class Collector:
    """The steps' messages alone, for the fuzz corpus."""

    def __init__(self):
        self.bodies = []

    def step(self, body=b"", **_):
        if body:
            self.bodies.append(body)


def scenario_messages(s):
    s.log_in()
    all_steps(MessageSteps(s))
    with open(s.report.name + ".end", "w"):
        pass
    s.finish_online()


def scenario_extended_send(s):
    """The client sends extended opcodes only after the server's opcode 0; its ping then goes out as opcode 2,
    and the value behind the answer's payload is taken with it."""
    s.log_in()
    s.expect("nothing before opcode 0 but the client's ping", 0x1d)
    s.send(extended(0, b"") + marker(1))
    s.expect("sent once enabled", 0x32, u16(5) + string("late"))
    s.expect("the ping as opcode 2", 0x32, u16(2) + string(""))
    s.send(extended(2, b"ab", u32(40)) + marker(2))
    s.finish_online()


SCENARIOS = {
    "messages": scenario_messages,
    "extended_send": scenario_extended_send,
}
