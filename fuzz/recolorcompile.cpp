// The colour texts of a preset compiled against a fixed outfit analysis: the input is lines of "key=value",
// group picks when the key starts with 'g', colour overrides otherwise. Every changed colour is one of the
// analysed palette and its target a 24-bit colour other than itself.
#include <client/effects/creaturerecolor.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

CreatureRecolor::Analysis outfit()
{
    std::vector<std::uint8_t> frame;
    for(int i = 0; i < 400; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 37);
        frame.insert(frame.end(), {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(i * 11), 255});
    }
    return CreatureRecolor::analyze({frame}, 3);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CreatureRecolor::Analysis analysis = outfit();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> groups, overrides;
    std::size_t start = 0;
    while(start < input.size()) {
        std::size_t end = input.find('\n', start);
        if(end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find('=');
        if(equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        (!key.empty() && key[0] == 'g' ? groups : overrides)[key] = line.substr(equals + 1);
    }
    for(const auto& [source, target] : CreatureRecolor::compile(analysis, groups, overrides)) {
        if(target > 0xFFFFFF || target == source ||
           !std::binary_search(analysis.palette.begin(), analysis.palette.end(), source))
            std::abort();
    }
    return 0;
}
