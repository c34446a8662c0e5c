// A recorded session decoded into g_map: one full description of the 18 × 14 area on the 8 floors above ground,
// 1000 one-square moves east and west with their strips, and 5000 creature updates (moves, health, speed). The
// game protocol's dispatcher and readers run beside a hand-written decoder of the same bytes that calls the same
// world-model operations directly, both in every iteration. "x_anchor" is the protocol's time over the decoder's;
// the megabytes and messages a second and the milliseconds one full description takes are the protocol's, with
// the decoder's beside them as anchor_*; all in processor time.
#include "client/appearance/appearancefixtures.h"

#include <client/appearance/thingtypemanager.h>
#include <client/client.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/world/item.h>
#include <client/world/map.h>
#include <client/world/monster.h>

#include <framework/app/application.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/resourcemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int CentreX = 1000;
constexpr int CentreY = 1000;
// The view reaches one square further right and down than left and up: 8 + 9 + 1 gives 18 columns
// and 6 + 7 + 1 gives 14 rows, the centre included. The recording and the hand-written decoder
// both place their areas from these four values, so a change reaches both at once.
constexpr int Left = 8, Right = 9, Top = 6, Bottom = 7;
constexpr int Width = Left + Right + 1;
constexpr int Height = Top + Bottom + 1;
constexpr int Moves = 1000;
constexpr int CreatureUpdates = 5000;
// Must divide CreatureUpdates evenly, because session() computes the number of update frames with
// an integer division: 5000 / 10 gives 500 frames.
constexpr int UpdatesPerFrame = 10;
constexpr int Creatures = 40;
constexpr uint32_t FirstCreature = 0x40000001;

// Builds the bytes of a message. Integers go out low byte first, so u32(0x40000001) appends 01 00
// 00 40. The calls return the writer itself, which lets a record be written as one chain in field
// order.
struct Writer {
    std::string data;
    Writer& u8(uint32_t v)
    {
        data += static_cast<char>(v);
        return *this;
    }
    Writer& u16(uint32_t v) { return u8(v & 0xFF).u8(v >> 8 & 0xFF); }
    Writer& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Writer& pos(int x, int y, int z) { return u16(x).u16(y).u8(z); }
};

// Ground on floor 7 with a second item on every fifth square and a monster on some; every ninth square of the
// floors above; the rest is skipped.
bool furnished(int x, int y, int z)
{
    // For a fixed x and z the sum grows by 3 with y, so above ground a column has either something
    // on every third square or nothing at all. writeArea() relies on getting the same answer for a
    // square whether it is writing it or counting it as skipped.
    return z == 7 || (x * 7 + y * 3 + z) % 9 == 0;
}

// Where the description put each creature.
std::vector<Position>& creaturePositions()
{
    // Filled as a side effect of writeTile() and read back when session() writes the creature
    // moves, so the full description has to be written before those moves.
    static std::vector<Position> positions(Creatures);
    return positions;
}

// Returns the id of the creature on a square, or 0 for none. A pure function of the position, so a
// strip that brings a column back into view describes the same creature with the same id.
uint32_t creatureAt(int x, int y, int z)
{
    if(z != 7 || x < CentreX - Left || x > CentreX + Right || (x + 2 * y) % 7 != 0)
        return 0;
    // Numbers the squares column by column. The test above picks one y out of any seven in a row,
    // so dividing by 7 gives distinct ids: at x 992, y 995 and 1002 have indexes 1 and 8 and
    // become creatures 0 and 1. The area's highest index is 17 * 14 + 13 = 251, which divides to
    // 35.
    const int index = (x - (CentreX - Left)) * Height + (y - (CentreY - Top));
    return index < Creatures * 7 ? FirstCreature + static_cast<uint32_t>(index / 7) : 0;
}

// Writes the things of one square without the end marker, which writeArea() appends. The field
// order and widths have to match HandDecoder::tile() and creature() exactly, as nothing in the
// bytes says where a field begins.
void writeTile(Writer& w, int x, int y, int z)
{
    // Item ids 100 to 109, then the five bytes that tile() reads after the id: one it ignores, a
    // two-byte colour order and two draw offsets. There is no count field, so this layout fits
    // only items that are neither stackable nor fluid containers.
    w.u16(100 + (x + y) % 10).u8(0).u16(0).u8(0).u8(0);
    if(z == 7 && (x + y) % 5 == 0)
        w.u16(110 + x % 5).u8(0).u16(0).u8(0).u8(0);
    if(const uint32_t id = creatureAt(x, y, z)) {
        creaturePositions()[id - FirstCreature] = Position(x, y, static_cast<int16_t>(z));
        // The first u32 is the id of a creature to forget, here 0, and the second is the
        // creature's own. The name is a two-byte length followed by its characters. Appending to
        // data ends the chain, so the thirty bytes that follow the name start on a new statement.
        w.u16(97).u32(0).u32(id).u16(3).data += "Rat";
        w.u8(100).u8(2).u8(1).u8(1).u8(2).u8(3).u8(4).u8(0).u8(0).u16(200).u8(0).u8(0).u8(0);
        w.u8(0).u8(0).u32(0).u8(0).u8(0).u8(0).u8(0).u16(0).u16(0).u16(0);
    }
}

// The tiles of an area over the visible floors, with skip runs over the empty ones.
void writeArea(Writer& w, int x0, int y0, int width, int height)
{
    // The squares are listed in the order the decoder walks them: floor 7 down to 0, then x, then
    // y. Each floor up is shifted one square further along both axes, so floor 5 starts at x0 + 2,
    // y0 + 2.
    std::vector<std::array<int, 3>> squares;
    for(int z = 7; z >= 0; --z)
        for(int x = 0; x < width; ++x)
            for(int y = 0; y < height; ++y)
                squares.push_back({x0 + x + 7 - z, y0 + y + 7 - z, z});
    for(std::size_t i = 0; i < squares.size();) {
        const auto& [x, y, z] = squares[i];
        if(furnished(x, y, z))
            writeTile(w, x, y, z);
        // Counts the empty squares that follow. The count has to fit the low byte of the marker,
        // so it stops at 255; a longer run continues at the next square, which then gets a marker
        // of its own and no things.
        std::size_t skip = 0;
        while(i + 1 + skip < squares.size() && skip < 255 &&
              !furnished(squares[i + 1 + skip][0], squares[i + 1 + skip][1], squares[i + 1 + skip][2]))
            ++skip;
        // The marker both ends this square and carries the run: 0xFF05 means that the next five
        // squares are empty. Stepping over 1 + skip squares keeps the writer on the square the
        // decoder will read next.
        w.u16(0xFF00 | static_cast<uint32_t>(skip));
        i += 1 + skip;
    }
}

// The recording. A frame is handed to a decoder as one buffer and may hold several messages: 1
// description, 1000 moves and 500 frames of ten updates make 1501 frames but 6001 messages.
struct Session {
    std::vector<std::string> frames;
    std::size_t bytes = 0;
    std::size_t messages = 0;
};

const Session& session()
{
    // Built on the first call and then shared, so both decoders read the same bytes in all
    // iterations. The description must stay the first frame: the benchmark decodes frame 0 alone
    // when its argument is 0, and the moves start from the centre it sets.
    static const Session recorded = [] {
        Session s;
        Writer description;
        description.u8(0x64).pos(CentreX, CentreY, 7);
        writeArea(description, CentreX - Left, CentreY - Top, Width, Height);
        s.frames.push_back(description.data);
        ++s.messages;
        int cx = CentreX;
        for(int i = 0; i < Moves; ++i) {
            Writer move;
            // The centre swings between x 1000 and 1001. A step east uncovers column 1001 + 9 =
            // 1010 on floor 7, a step back uncovers 1000 - 8 = 992. Moves is even, so the updates
            // begin with the centre back at CentreX.
            if(i % 2 == 0) {
                move.u8(0x66);
                writeArea(move, cx + 1 + Right, CentreY - Top, 1, Height);
                ++cx;
            } else {
                move.u8(0x68);
                writeArea(move, cx - 1 - Left, CentreY - Top, 1, Height);
                --cx;
            }
            s.frames.push_back(move.data);
            ++s.messages;
        }
        // Each creature steps south and back by id, and has its health and speed changed.
        std::vector<int> stepped(Creatures, 0);
        for(int i = 0; i < CreatureUpdates / UpdatesPerFrame; ++i) {
            Writer frame;
            for(int j = 0; j < UpdatesPerFrame; ++j) {
                const int n = i * UpdatesPerFrame + j;
                const uint32_t id = FirstCreature + static_cast<uint32_t>(n % Creatures);
                // The kind of update repeats every 3 and the creature every 40. These share no
                // factor, so within 120 updates a creature gets each of the three kinds once.
                switch(n % 3) {
                case 0: {
                    // A creature the moves took out of view is not found; the protocol then asks for a refresh.
                    const Position home = creaturePositions()[n % Creatures];
                    // A reference into stepped, so flipping it is remembered for this creature's
                    // next move: the first move goes to home.y + 1, the second back to home.y.
                    int& south = stepped[n % Creatures];
                    south = !south;
                    frame.u8(0x6d).u16(0xFFFF).u32(id).pos(home.x, home.y + south, home.z);
                    break;
                }
                case 1:
                    frame.u8(0x8c).u32(id).u8(n % 101);
                    break;
                default:
                    frame.u8(0x8f).u32(id).u16(100 + n % 200);
                }
                ++s.messages;
            }
            s.frames.push_back(frame.data);
        }
        for(const std::string& frame : s.frames)
            s.bytes += frame.size();
        return s;
    }();
    return recorded;
}

// What the readers do, written out for exactly the records of this recording.
class HandDecoder {
public:
    void frame(const InputMessagePtr& msg)
    {
        // An update frame holds ten messages back to back with no lengths between them. A case
        // must therefore consume its whole record, even when the creature is not found, or the
        // next byte taken as an opcode would be the middle of a field.
        while(!msg->eof()) {
            switch(msg->getU8()) {
            case 0x64: {
                const Position centre = position(msg);
                g_map.setCentralPosition(centre);
                area(msg, centre.x - Left, centre.y - Top, Width, Height);
                break;
            }
            case 0x66: {
                Position centre = g_map.getCentralPosition();
                // The strip is located from the new centre, but the map is given that centre only
                // after the strip is decoded. The full description does it the other way round.
                ++centre.x;
                area(msg, centre.x + Right, centre.y - Top, 1, Height);
                g_map.setCentralPosition(centre);
                break;
            }
            case 0x68: {
                Position centre = g_map.getCentralPosition();
                --centre.x;
                area(msg, centre.x - Left, centre.y - Top, 1, Height);
                g_map.setCentralPosition(centre);
                break;
            }
            case 0x6d: {
                // The recording always puts 0xFFFF here, followed by a creature id, so the value
                // is read to advance the buffer and then dropped.
                msg->getU16();
                const CreaturePtr creature = g_map.getCreatureById(msg->getU32());
                const Position to = position(msg);
                // The creature is added at its destination only if it could be taken off its old
                // square. The destination has been read by then, so a failure leaves the buffer at
                // the next message.
                if(creature && g_map.removeThing(creature)) {
                    creature->allowAppearWalk();
                    g_map.addThing(creature, to, -1);
                }
                break;
            }
            case 0x8c: {
                const CreaturePtr creature = g_map.getCreatureById(msg->getU32());
                const uint8_t health = msg->getU8();
                if(creature)
                    creature->setHealthPercent(health);
                break;
            }
            case 0x8f: {
                const CreaturePtr creature = g_map.getCreatureById(msg->getU32());
                const int speed = msg->getU16();
                if(creature)
                    creature->setSpeed(speed);
                break;
            }
            default:
                throw std::runtime_error("unexpected opcode");
            }
        }
    }

private:
    static Position position(const InputMessagePtr& msg)
    {
        // x and y are read in statements of their own because C++ does not fix the order in which
        // function arguments are evaluated. The one read left in the call has nothing to be
        // swapped with.
        const int x = msg->getU16();
        const int y = msg->getU16();
        return Position(x, y, msg->getU8());
    }

    void area(const InputMessagePtr& msg, int x0, int y0, int width, int height)
    {
        // The run of empty squares outlives the inner loops, as it can cross from one column or
        // floor into the next. The loops must visit squares in the same order as writeArea(), or
        // things land on the wrong tiles.
        int skip = 0;
        for(int z = 7; z >= 0; --z)
            for(int x = 0; x < width; ++x)
                for(int y = 0; y < height; ++y) {
                    const Position pos(x0 + x + 7 - z, y0 + y + 7 - z, static_cast<int16_t>(z));
                    if(skip > 0) {
                        // Skipped squares are cleaned too, so that whatever the map held there
                        // does not outlast a description that calls them empty.
                        g_map.cleanTile(pos);
                        --skip;
                    } else {
                        skip = tile(msg, pos);
                    }
                }
    }

    // Replaces the contents of one square and returns the number of empty squares after it. The
    // loop ends only at a marker of 0xFF00 or above; an empty square starts with the marker, so
    // nothing is added.
    int tile(const InputMessagePtr& msg, const Position& pos)
    {
        g_map.cleanTile(pos);
        for(int stackPos = 0;; ++stackPos) {
            const uint16_t id = msg->getU16();
            if(id >= 0xFF00)
                return id & 0xFF;
            if(id == 97) {
                g_map.addThing(creature(msg), pos, stackPos);
                continue;
            }
            const ItemPtr item = Item::create(id);
            // The layout of the record depends on the appearance.
            const ThingType* type = item->rawGetThingType();
            // A stackable item has a two-byte count and a fluid container a one-byte one, while
            // other items have none. Creating the item first is what makes its type available to
            // decide this.
            if(type->hasAttr(ThingAttrStackable))
                item->setCount(msg->getU16());
            else if(type->hasAttr(ThingAttrFluidContainer))
                item->setCount(msg->getU8());
            msg->getU8();
            item->setColorOrder(msg->getU16());
            // The offsets are signed bytes: 0xFF is -1, not 255.
            const auto dx = static_cast<int8_t>(msg->getU8());
            const auto dy = static_cast<int8_t>(msg->getU8());
            item->setDrawOffset(Point(dx, dy));
            g_map.addThing(item, pos, stackPos);
        }
    }

    static CreaturePtr creature(const InputMessagePtr& msg)
    {
        g_map.removeCreatureById(msg->getU32());
        const uint32_t id = msg->getU32();
        // A strip can describe a creature the map already knows, as happens with column 992 on the
        // way back west. The old object is taken off its tile before a new one is registered under
        // the same id.
        if(const CreaturePtr known = g_map.getCreatureById(id))
            g_map.removeThing(known);
        const std::string name = msg->getString();
        CreaturePtr creature(new Monster);
        creature->setId(id);
        creature->setName(name);
        g_map.addCreature(creature);
        // The rest of the record is read into locals in byte order, before the setters run, so the
        // setters can be reordered without disturbing the reads.
        const uint8_t health = msg->getU8();
        const auto direction = static_cast<Krc::Direction>(msg->getU8());
        Outfit outfit;
        outfit.setCategory(ThingCategoryCreature);
        outfit.setId(msg->getU8());
        outfit.setHead(msg->getU8());
        outfit.setBody(msg->getU8());
        outfit.setLegs(msg->getU8());
        outfit.setFeet(msg->getU8());
        Light light;
        light.intensity = msg->getU8();
        light.color = msg->getU8();
        const int speed = msg->getU16();
        const uint8_t skull = msg->getU8();
        const uint8_t shield = msg->getU8();
        const uint8_t emblem = msg->getU8();
        const uint8_t grey = msg->getU8();
        const uint8_t balls = msg->getU8();
        const uint32_t medals = msg->getU32();
        const bool highlighted = msg->getU8() == 1;
        const bool marked = msg->getU8() == 1;
        const uint8_t mark = msg->getU8();
        const bool summon = msg->getU8() == 1;
        const uint16_t colorOrder = msg->getU16();
        const uint16_t bottomAura = msg->getU16();
        const uint16_t topAura = msg->getU16();
        creature->setHealthPercent(health);
        creature->setDirection(direction);
        creature->setOutfit(outfit);
        creature->setSpeed(speed);
        creature->setSkull(skull);
        creature->setShield(shield);
        // Not taken from the record, which has no byte for it.
        creature->setPassable(false);
        creature->setLight(light);
        creature->setEmblem(emblem);
        creature->setDuelBalls(grey, balls);
        creature->setMedals(medals);
        creature->setDuelActiveBall(highlighted);
        creature->setNameMarked(marked);
        creature->setNameMark(mark);
        creature->setSummon(summon);
        creature->setColorOrder(colorOrder);
        creature->set_bottom_aura_id(bottomAura);
        creature->set_top_aura_id(topAura);
        return creature;
    }
};

void setUpOnce()
{
    static const bool ready = [] {
        // The process id in the folder name keeps benchmark processes running at the same time
        // from writing over each other's catalogue.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("korin-bench-world-session-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before loadDat() opens it.
        std::ofstream(folder / "things.dat", std::ios::binary)
            << fixtures::datFile(fixtures::generatedCatalogue(20, 3, 13, 3, false));
        g_resources.init("");
        g_resources.addSearchPath(folder.string(), false);
        g_things.init();
        g_things.loadDat("things.dat");
        g_lua.init();
        Application::registerLuaFunctions();
        g_client.registerLuaFunctions();
        g_game.setProtocolVersionForTests(850);
        return true;
    }();
    (void)ready;
}

// The machine is shared: time is this thread's processor time, which other processes do not stretch.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Decodes the frames (all, or the description only) into a fresh g_map, runs what they posted, and returns the
// processor time taken.
template <typename Decode>
double decodeOnce(benchmark::State& state, const InputMessagePtr& message, std::size_t frames, Decode decode)
{
    // Both decoders start from an empty world. The new Game has to be given the protocol version
    // again, and the poll runs what is already queued before the clock starts.
    g_map = Map();
    g_game = Game();
    g_game.setProtocolVersionForTests(850);
    g_dispatcher.poll();
    const double start = threadSeconds();
    for(std::size_t i = 0; i < frames; ++i) {
        message->setBuffer(session().frames[i]);
        decode(message);
        // Leftover bytes mean that the decoder and the recording disagree about a layout, so the
        // times would not compare equal work. The caller takes -1 as a failure.
        if(!message->eof()) {
            state.SkipWithError("a frame was not read to its end");
            return -1;
        }
    }
    // Inside the timed span, so work a decoder defers to the dispatcher counts towards its time.
    g_dispatcher.poll();
    const double seconds = threadSeconds() - start;
    benchmark::DoNotOptimize(g_map.getTileCount());
    return seconds;
}

// Each iteration decodes the recording once with each decoder, the one going first taking turns, so drift in the
// machine's speed and the heap left by the other slow both alike; the ratios come from sums over the same
// iterations.
void BM_WorldSession(benchmark::State& state)
{
    const std::size_t frames = state.range(0) ? session().frames.size() : 1;
    setUpOnce();
    HandDecoder decoder;
    const ProtocolGamePtr protocol(new ProtocolGame);
    const InputMessagePtr message(new InputMessage);
    const auto hand = [&](const InputMessagePtr& m) { decoder.frame(m); };
    const auto ours = [&](const InputMessagePtr& m) { protocol->parseMessage(m); };
    double anchorSeconds = 0;
    double ourSeconds = 0;
    bool oursFirst = false;
    for(auto _ : state) {
        double anchor = 0;
        double own = 0;
        if(oursFirst) {
            // If the first decoder fails, the second is not run and both results are negative,
            // which ends the loop below before anything is added to the sums.
            own = decodeOnce(state, message, frames, ours);
            anchor = own < 0 ? -1 : decodeOnce(state, message, frames, hand);
        } else {
            anchor = decodeOnce(state, message, frames, hand);
            own = anchor < 0 ? -1 : decodeOnce(state, message, frames, ours);
        }
        if(anchor < 0 || own < 0)
            break;
        oursFirst = !oursFirst;
        anchorSeconds += anchor;
        ourSeconds += own;
        // Only the protocol's time is reported as the iteration's time; the decoder's shows up in
        // the counters alone.
        state.SetIterationTime(own);
    }
    protocol->disconnect();
    // Reached with empty sums when the first iteration failed; returning here avoids dividing by
    // zero below.
    if(state.iterations() == 0 || anchorSeconds <= 0)
        return;

    std::size_t bytes = 0;
    for(std::size_t i = 0; i < frames; ++i)
        bytes += session().frames[i].size();
    const std::size_t messages = frames == 1 ? 1 : session().messages;
    const double iterations = static_cast<double>(state.iterations());
    const double seconds = ourSeconds / iterations;
    const double anchor = anchorSeconds / iterations;
    // A ratio of sums, so long iterations weigh more than short ones: 3 s against 2 s gives 1.5,
    // meaning that the protocol took half as long again as the decoder.
    state.counters["x_anchor"] = ourSeconds / anchorSeconds;
    state.counters["MB_per_s"] = static_cast<double>(bytes) / seconds / 1e6;
    state.counters["messages_per_s"] = static_cast<double>(messages) / seconds;
    state.counters["anchor_MB_per_s"] = static_cast<double>(bytes) / anchor / 1e6;
    if(frames == 1) {
        state.counters["ms_per_description"] = seconds * 1e3;
        state.counters["anchor_ms_per_description"] = anchor * 1e3;
    }
    // The library expects the total over all iterations here, unlike the counters above, which are
    // worked out from the average of one iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}

// Arg 0: the full description alone; arg 1: the whole session. "Time" is the protocol's processor time.
BENCHMARK(BM_WorldSession)->Arg(0)->MinTime(3)->UseManualTime()->Unit(benchmark::kMillisecond);
// With manual time the minimum is measured against the protocol's time alone, so the decoder's
// runs make the benchmark last longer than these five seconds.
BENCHMARK(BM_WorldSession)->Arg(1)->MinTime(5)->UseManualTime()->Unit(benchmark::kMillisecond);
