// The small catalogue both game message targets read things against, and the clock they run events out with.
#pragma once

#include "client/appearance/appearancefixtures.h"
#include "searchedfolder.h"

#include <client/appearance/thingtypemanager.h>

#include <framework/core/clock.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

namespace {

// Items 100 ground, 101 border, 102 on-bottom, 103 on-top, 105 fluid, 106 splash, 119 stackable, the others plain;
// creatures 1 to 3, effects 1 to 13, missiles 1 to 3. Written in the classic layout, which a version's default
// features would read differently: load it before setting the version.
void loadGameMessageCatalogue(const std::string& target)
{
    using fixtures::Bytes;
    fixtures::DatFile file;
    file.highestItem = 119;
    file.highestCreature = 3;
    file.highestEffect = 13;
    file.highestMissile = 3;
    for(int id = 100; id <= 119 + 3 + 13 + 3; ++id) {
        fixtures::Entry entry;
        if(id == 100)
            entry.attributes = Bytes().u8(0).u16(150).data;
        else if(id >= 101 && id <= 103)
            entry.attributes = Bytes().u8(static_cast<std::uint32_t>(id - 100)).data;
        else if(id == 105 || id == 106)
            entry.attributes = Bytes().u8(static_cast<std::uint32_t>(id == 105 ? 10 : 11)).data;
        else if(id == 119)
            entry.attributes = Bytes().u8(5).data;
        file.entries.push_back(fixtures::classicEntry(entry));
    }
    const std::filesystem::path folder = makeSearchedFolder(target);
    std::ofstream(folder / "things.dat", std::ios::binary) << fixtures::datFile(file);
    g_things.init();
    g_things.loadDat("things.dat");
}

// Real time, so that ping and connection-check events come due, but never back: the input before left the clock
// hours ahead to run out its events, and what this input scheduled from there must still come due.
void catchUpClock()
{
    const int64_t before = g_clock.micros();
    g_clock.update();
    g_clock.set(std::max(g_clock.micros(), before));
}

}
