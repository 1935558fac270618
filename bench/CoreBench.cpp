#include "PluffCore/Rotate/RotateParams.h"

#include <benchmark/benchmark.h>

static void RotateParamsJsonRoundTrip(benchmark::State& state) {
    pluff::RotateParams params{true, false, true, 270};
    for (auto _ : state) {
        auto text = pluff::dumpJson(pluff::Json(params));
        benchmark::DoNotOptimize(pluff::parseJson(text).get<pluff::RotateParams>());
    }
}
BENCHMARK(RotateParamsJsonRoundTrip);

#include "PluffCore/Base/Values.h"

// Every row of the image list shows byte-count texts; they are made on the main thread.
static void ByteCountText(benchmark::State& state) {
    std::int64_t bytes = 1536 * 1024;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pluff::binaryString(bytes));
        bytes += 4099;
    }
}
BENCHMARK(ByteCountText);

// Reading is linear in the text: 10 MB of JSON, as a long array of small objects (the shape of a
// presets file or a pack's effects) and as one array of 3.3 million empty objects, should each
// read in well under a second.
static void JsonTenMegabytes(benchmark::State& state) {
    std::string text = "[";
    const std::string element = state.range(0) ? R"({"id":"A","name":"Web","settings":{"q":0.75}})" : "{}";
    while (text.size() < 10'000'000) text += (text.size() > 1 ? "," : "") + element;
    text += "]";
    for (auto _ : state) benchmark::DoNotOptimize(pluff::parseJson(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(JsonTenMegabytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
