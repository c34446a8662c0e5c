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

// Written in the classic layout, which a version's default features would read differently: load it before
// setting the version. Returns the folder it was written to, which the resources search.
std::filesystem::path loadGameMessageCatalogue(const std::string& target)
{
    const std::filesystem::path folder = makeSearchedFolder(target);
    std::ofstream(folder / "things.dat", std::ios::binary) << fixtures::datFile(fixtures::messageCatalogue());
    g_things.init();
    g_things.loadDat("things.dat");
    return folder;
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
