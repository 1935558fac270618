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
