// The lossless PNG optimiser's presets against optipng -o2 and pngcrush -brute, and the palette
// quantiser, on a generated set of screenshots, photos and icons. Each benchmark runs the whole
// set once per iteration and reports total bytes ("bytes"), the ratio to the input ("ratio") and,
// for our presets, the ratios to optipng and pngcrush ("vs_optipng", "vs_pngcrush"; below 1 is
// smaller than theirs). Files where preset 2 is larger than optipng -o2 are listed on stderr.

#include "PluffCore/EncoderGlue/OxipngBridge.h"
#include "PluffCore/EncoderGlue/PNGEncoder.h"
#include "PluffCore/EncoderGlue/PngQuantEncoder.h"
#include "PngSamples.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using pluff::Bytes;
using namespace pluff::bench;

namespace {

// Encodes generated pictures to PNG once, then sends the same bytes through the presets, the
// outside tools and the quantiser, so their sizes can be compared. The sample set and each tool's
// result live in function-local statics, built on first use and shared by the benchmarks after
// that. An outside tool therefore runs once per process, whichever benchmark asks first, and its
// stored time is what gets reported later.
struct Sample {
    std::string name;
    Bytes png;
};

// A failed encode yields an empty buffer instead of stopping the run.
Bytes encode(int w, int h, const Bytes& rgba) {
    auto out = pluff::PNGEncoder::encodeRGBA8Data(rgba, pluff::Size{double(w), double(h)}, 0, 6);
    return out.data ? *out.data : Bytes{};
}

const std::vector<Sample>& samples() {
    static const std::vector<Sample> set = [] {
        std::vector<Sample> s;
        for (std::uint32_t i = 0; i < 3; ++i) s.push_back({"screenshot" + std::to_string(i), encode(800, 600, screenshot(800, 600, i + 1))});
        for (std::uint32_t i = 0; i < 3; ++i) s.push_back({"photo" + std::to_string(i), encode(640, 480, photo(640, 480, i + 1))});
        for (std::uint32_t i = 0; i < 4; ++i) {
            // Sizes alternate: icons 0 and 2 are 64 pixels wide, 1 and 3 are 128.
            const int size = i % 2 ? 128 : 64;
            s.push_back({"icon" + std::to_string(i), encode(size, size, icon(size, i))});
        }
        return s;
    }();
    return set;
}

std::uint64_t inputBytes() {
    std::uint64_t total = 0;
    for (const auto& s : samples()) total += s.png.size();
    return total;
}

// Runs a command found through PATH, waits for it and returns its exit code, or -1 when it did not
// exit normally, for example when a signal ended it.
int run(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        // The pointers refer to the strings in args, which stay in place until execvp replaces the
        // process. The cast only satisfies its signature.
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails; 127 is the shell's code for a command not found. _exit
        // leaves the parent's copied stdio buffers and exit handlers alone.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Totals over the set, with sizes also kept by sample name. When available is false the other
// fields may be partial and must not be compared.
struct ToolResult {
    bool available = false;
    std::uint64_t bytes = 0;
    double seconds = 0;
    std::map<std::string, std::uint64_t> perFile;
};

// Runs an outside optimiser over copies of the set; `output` names the result file of an input.
ToolResult runTool(const std::string& tool, const std::function<std::vector<std::string>(const fs::path&, const fs::path&)>& command) {
    ToolResult r;
    // The process id keeps two benchmark runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("pluff-png-bench-" + tool + "-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const auto& s : samples()) {
        const fs::path in = dir / (s.name + ".png"), out = dir / (s.name + "-out.png");
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the tool opens it.
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(s.png.data()), std::streamsize(s.png.size()));
        // The clock covers process start and the tool's own file access, but not the writing of
        // the input above.
        const auto start = std::chrono::steady_clock::now();
        const int status = run(command(in, out));
        r.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The tool could not be started, so the first sample is enough to give up and leave
        // available false.
        if (status == 127) {
            fs::remove_all(dir);
            return r;
        }
        // A tool may leave no output file, in which case the input's size is counted.
        const fs::path result = fs::exists(out) ? out : in;
        r.perFile[s.name] = fs::file_size(result);
        r.bytes += r.perFile[s.name];
    }
    fs::remove_all(dir);
    r.available = true;
    return r;
}

const ToolResult& optipng() {
    static const ToolResult r = runTool("optipng", [](const fs::path& in, const fs::path& out) {
        return std::vector<std::string>{"optipng", "-o2", "-quiet", "-out", out.string(), in.string()};
    });
    return r;
}

const ToolResult& pngcrush() {
    static const ToolResult r = runTool("pngcrush", [](const fs::path& in, const fs::path& out) {
        return std::vector<std::string>{"pngcrush", "-brute", "-q", in.string(), out.string()};
    });
    return r;
}

// On failure the input comes back unchanged, so that picture counts with ratio 1 instead of
// dropping out of the total.
Bytes optimise(const Bytes& png, std::uint8_t preset) {
    std::uint8_t* out = nullptr;
    std::size_t length = 0;
    if (pluff_oxipng_optimize(png.data(), png.size(), preset, &out, &length) != 0) return png;
    // The buffer comes from the bridge, so it is copied and then released by the bridge's own
    // function with the same length.
    Bytes result(out, out + length);
    pluff_oxipng_free(out, length);
    return result;
}

// Takes the bytes of one pass over the set; 800 bytes out of 1000 give a ratio of 0.8.
void report(benchmark::State& state, std::uint64_t bytes) {
    state.counters["bytes"] = double(bytes);
    state.counters["ratio"] = double(bytes) / double(inputBytes());
}

void Preset(benchmark::State& state) {
    const auto preset = std::uint8_t(state.range(0));
    std::uint64_t bytes = 0;
    std::map<std::string, std::uint64_t> perFile;
    for (auto _ : state) {
        // Starts again for each pass, so the total stays that of one set however many iterations
        // run.
        bytes = 0;
        for (const auto& s : samples()) {
            const Bytes out = optimise(s.png, preset);
            perFile[s.name] = out.size();
            bytes += out.size();
        }
    }
    report(state, bytes);
    // Asked for after the timed loop, so a first call that has to run the whole tool does not add
    // to the preset's time.
    if (optipng().available) state.counters["vs_optipng"] = double(bytes) / double(optipng().bytes);
    if (pngcrush().available) state.counters["vs_pngcrush"] = double(bytes) / double(pngcrush().bytes);
    // An available result has an entry for every sample, which is what makes the at() lookups
    // below succeed.
    if (preset == 2 && optipng().available)
        for (const auto& [name, size] : perFile)
            if (size > optipng().perFile.at(name))
                std::fprintf(stderr, "preset 2 larger than optipng -o2 on %s: %llu vs %llu bytes\n", name.c_str(),
                             (unsigned long long)size, (unsigned long long)optipng().perFile.at(name));
}
BENCHMARK(Preset)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kMillisecond);

void Tool(benchmark::State& state, const ToolResult& (*tool)()) {
    for (auto _ : state) {
        const ToolResult& r = tool();
        if (!r.available) {
            state.SkipWithError("tool not installed");
            return;
        }
        // The tool may already have run for another benchmark, so the stored time is reported
        // instead of the time of this loop.
        state.SetIterationTime(r.seconds);
    }
    report(state, tool().bytes);
}
BENCHMARK_CAPTURE(Tool, optipng_o2, &optipng)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tool, pngcrush_brute, &pngcrush)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void Quantise(benchmark::State& state) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& s : samples()) {
            auto out = pluff::PngQuantEncoder::encodePNGData(s.png);
            // A picture the quantiser gives no result for counts at its input size.
            bytes += out ? out->size() : s.png.size();
        }
    }
    report(state, bytes);
}
BENCHMARK(Quantise)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
