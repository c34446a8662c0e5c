// Replays a fuzz target over files or folders of inputs, for builds without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Whichever target is linked in defines this. Each file's bytes go to it in one call, all in the
// same process, so state a target keeps carries over between inputs, and an abort ends the whole
// run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void replayFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from parsing as a function declaration. A file that cannot
    // be opened gives no bytes and runs as an empty input.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}

int main(int argc, char** argv)
{
    if(argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus file or folder>...\n", argv[0]);
        return 2;
    }
    int count = 0;
    for(int i = 1; i < argc; ++i) {
        const std::filesystem::path root(argv[i]);
        if(std::filesystem::is_directory(root)) {
            for(const auto& entry : std::filesystem::recursive_directory_iterator(root))
                if(entry.is_regular_file()) {
                    replayFile(entry.path());
                    ++count;
                }
        } else if(std::filesystem::is_regular_file(root)) {
            replayFile(root);
            ++count;
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
    }
    // Empty folders alone reach this, and exit code 2 keeps them from passing as a successful
    // replay.
    if(count == 0) {
        std::fprintf(stderr, "no inputs found\n");
        return 2;
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
