// Parse speed of the markup reader on a ~1 MB document shaped like the style and module files it usually reads.
#include <framework/document/krmldocument.h>

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

// The two-space indent nests the block under its group's line, and group plus index keep ids
// distinct, as in w3_16.
std::string widget(int group, int index)
{
    std::string text = "  Widget" + std::to_string(index) + "\n";
    text += "    id: w" + std::to_string(group) + "_" + std::to_string(index) + "\n";
    text += "    size: 120 32\n";
    text += "    color: #a0b0c0ff\n";
    // The quoted entry holds a comma itself, so splitting at every comma would cut it in two.
    text += "    anchors: [top, left, \"right, edge\"]\n";
    text += "    // states\n";
    text += "    $hover\n";
    text += "      image-clip: 0 32 120 32\n";
    text += "      opacity: 0.75\n";
    text += "    - first item\n";
    text += "    - second item\n";
    text += "    icon: ~\n";
    // With 40 widgets per group, indices 0, 16 and 32 get this multi-line text.
    if(index % 16 == 0)
        text += "    text: |\n      A longer text\n        kept as written\n\n      over a few lines\n";
    return text;
}

// Groups keep the sibling lists short, as in real files.
std::string makeDocument(std::size_t minimumSize)
{
    std::string text;
    // Size is checked only between groups, so the last group is whole and the result can exceed
    // the minimum.
    for(int group = 0; text.size() < minimumSize; ++group) {
        text += "Group" + std::to_string(group) + "\n";
        for(int index = 0; index < 40; ++index)
            text += widget(group, index);
    }
    return text;
}

void BM_ParseDocument(benchmark::State& state)
{
    const std::string text = makeDocument(1 << 20);
    for(auto _ : state) {
        // Each pass needs an unread stream; copying the text into it is part of the measured time.
        std::istringstream in(text);
        benchmark::DoNotOptimize(KRMLDocument::parse(in, "bench.krml"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}

BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);
