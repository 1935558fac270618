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
