// Patches as a user meets them: whole-process application of 50 MB and 500 MB files with about 1 % of their
// bytes changed plus an insertion and a deletion, ours (applyPatchFile in a child process) beside the
// reference hpatchz in the same run, in turn, with wall time and peak memory of each; then creation and
// in-memory application of 50 MB, in MB/s of new data.
//
// The reference tool is found through KORIN_HPATCHZ, else beside the source tree in
// shared/tools/hdiffpatch; without it only our figures are given. Peak memory is the child's maximum
// resident size, which starts from what the benchmark process holds when it forks, so the whole-process
// runs come first, while this process is still small.
#include <framework/patch/patchreader.h>
#include <framework/patch/patchwriter.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t Chunk = 1 << 20;

struct Run {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

// Waits for child and measures it from start.
Run finish(pid_t child, Clock::time_point start)
{
    int status = 0;
    rusage usage{};
    Run run;
    if(wait4(child, &status, 0, &usage) != child)
        return run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakMiB = double(usage.ru_maxrss) / 1024;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

template <class Work> Run inChild(Work work)
{
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if(child == 0)
        _exit(work() ? 0 : 1);
    return child < 0 ? Run{} : finish(child, start);
}

Run spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for(const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t child;
    const bool started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? finish(child, start) : Run{};
}

std::string hpatchz()
{
    const char* given = std::getenv("KORIN_HPATCHZ");
    const fs::path path = given ? fs::path(given) : fs::path(KORIN_SOURCE_DIR) / "../shared/tools/hdiffpatch/hpatchz";
    return access(path.c_str(), X_OK) == 0 ? path.string() : std::string();
}

struct Files {
    fs::path dir, old, fresh, patch;
    Run create;
};

// Writes old (random bytes) and new (about one byte in a hundred changed, 5000 bytes inserted at a fifth,
// 4000 bytes dropped at three fifths) a chunk at a time, so this process stays small.
void generate(const Files& files, std::size_t size)
{
    std::mt19937 generator{uint32_t(size)};
    std::ofstream old(files.old, std::ios::binary), fresh(files.fresh, std::ios::binary);
    std::vector<char> chunk(Chunk);
    std::size_t nextChange = 0;
    const std::size_t insertAt = size / 5 / Chunk, dropAt = size / 5 * 3 / Chunk;
    for(std::size_t done = 0; done < size; done += chunk.size()) {
        chunk.resize(std::min(Chunk, size - done));
        for(char& byte : chunk)
            byte = char(generator());
        old.write(chunk.data(), std::streamsize(chunk.size()));
        for(; nextChange < done + chunk.size(); nextChange += 1 + generator() % 199)
            chunk[nextChange - done] = char(chunk[nextChange - done] ^ (1 + generator() % 255));
        std::size_t from = 0;
        if(done / Chunk == insertAt) {
            std::vector<char> inserted(5000);
            for(char& byte : inserted)
                byte = char(generator());
            fresh.write(inserted.data(), std::streamsize(inserted.size()));
        }
        if(done / Chunk == dropAt)
            from = std::min<std::size_t>(4000, chunk.size());
        fresh.write(chunk.data() + from, std::streamsize(chunk.size() - from));
    }
}

bool sameFiles(const fs::path& a, const fs::path& b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> bx(Chunk), by(Chunk);
    while(x && y) {
        x.read(bx.data(), std::streamsize(bx.size()));
        y.read(by.data(), std::streamsize(by.size()));
        if(x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin()))
            return false;
    }
    return x.eof() && y.eof();
}

// The files of one size, made once; the patch by our writer, in a child so its memory is measured alone.
const Files& files(std::size_t size)
{
    // Removes the files at exit; the children leave through _exit and keep them.
    static struct Made : std::map<std::size_t, Files> {
        ~Made()
        {
            std::error_code ignored;
            for(const auto& entry : *this)
                fs::remove_all(entry.second.dir, ignored);
        }
    } made;
    const auto found = made.find(size);
    if(found != made.end())
        return found->second;
    Files files;
    files.dir =
        fs::temp_directory_path() / ("korin_bench_patch_" + std::to_string(getpid()) + "_" + std::to_string(size));
    fs::create_directories(files.dir);
    files.old = files.dir / "old";
    files.fresh = files.dir / "new";
    files.patch = files.dir / "patch";
    generate(files, size);
    files.create = inChild([&] {
        try {
            createPatchFile(files.old, files.fresh, files.patch);
            return true;
        } catch(const std::exception&) {
            return false;
        }
    });
    return made.emplace(size, files).first->second;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void wholeProcessApply(benchmark::State& state)
{
    const Files& f = files(std::size_t(state.range(0)) * 1000 * 1000);
    if(!f.create.ok) {
        state.SkipWithError("the patch could not be made");
        return;
    }
    const std::string reference = hpatchz();
    const fs::path ours = f.dir / "ours", theirs = f.dir / "theirs";
    std::vector<double> oursTimes, theirTimes;
    double oursPeak = 0, theirPeak = 0;
    std::error_code ignored;
    for(auto _ : state) {
        // Both write a file that does not exist yet, as a first install does.
        fs::remove(ours, ignored);
        fs::remove(theirs, ignored);
        const Run run = inChild([&] {
            std::string error;
            return applyPatchFile(f.old, ours, f.patch, error);
        });
        if(!run.ok) {
            state.SkipWithError("our apply failed");
            break;
        }
        state.SetIterationTime(run.seconds);
        oursTimes.push_back(run.seconds);
        oursPeak = std::max(oursPeak, run.peakMiB);
        if(reference.empty())
            continue;
        const Run theirRun = spawn({reference, "-f", f.old.string(), f.patch.string(), theirs.string()});
        if(!theirRun.ok) {
            state.SkipWithError("hpatchz failed");
            break;
        }
        theirTimes.push_back(theirRun.seconds);
        theirPeak = std::max(theirPeak, theirRun.peakMiB);
    }
    if(!sameFiles(ours, f.fresh) || (!reference.empty() && !sameFiles(theirs, f.fresh)))
        state.SkipWithError("a patched file differs from the new file");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(f.fresh)));
    state.counters["ours_median_ms"] = median(oursTimes) * 1000;
    state.counters["ours_peak_MiB"] = oursPeak;
    state.counters["create_s"] = f.create.seconds;
    state.counters["create_peak_MiB"] = f.create.peakMiB;
    state.counters["patch_bytes"] = double(fs::file_size(f.patch));
    if(!theirTimes.empty()) {
        state.counters["hpatchz_median_ms"] = median(theirTimes) * 1000;
        state.counters["hpatchz_peak_MiB"] = theirPeak;
        state.counters["time_ratio"] = median(oursTimes) / median(theirTimes);
    }
    fs::remove(ours, ignored);
    fs::remove(theirs, ignored);
}

struct Pair {
    std::vector<uint8_t> old, fresh, patch;
};

const Pair& pair()
{
    static const Pair made = [] {
        Pair p;
        std::mt19937 generator(1);
        p.old.resize(50 << 20);
        for(uint8_t& byte : p.old)
            byte = uint8_t(generator());
        p.fresh = p.old;
        for(std::size_t i = 0; i < p.fresh.size(); i += 1 + generator() % 199)
            p.fresh[i] ^= uint8_t(1 + generator() % 255);
        p.patch = createPatch(p.old, p.fresh);
        return p;
    }();
    return made;
}

void createFiftyMegabytes(benchmark::State& state)
{
    const Pair& p = pair();
    for(auto _ : state)
        benchmark::DoNotOptimize(createPatch(p.old, p.fresh));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.fresh.size()));
    state.counters["patch_bytes"] = double(p.patch.size());
}

void applyFiftyMegabytes(benchmark::State& state)
{
    const Pair& p = pair();
    std::vector<uint8_t> out;
    for(auto _ : state)
        if(!applyPatch(p.old, p.patch, out))
            state.SkipWithError("patch did not apply");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.fresh.size()));
}

}

BENCHMARK(wholeProcessApply)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(createFiftyMegabytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(applyFiftyMegabytes)->Unit(benchmark::kMillisecond);
