// Analysis decisions: the horizon measurement runs once per analysed image on a grey plane of
// at most 384×384 pixels.
#include "PluffCore/Straighten/HorizonLine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

static void HorizonLineFind(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<std::uint8_t> plane(std::size_t(w) * std::size_t(h));
    const double slope = std::tan(3 * std::numbers::pi / 180);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool ground = y > h / 2.0 + (x - w / 2.0) * slope;
            plane[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint8_t((ground ? 170 : 60) + (x * 7 + y * 13) % 23);
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(pluff::HorizonLine::find(plane, w, h));
}
BENCHMARK(HorizonLineFind)->Args({384, 384})->Args({384, 256})->Unit(benchmark::kMillisecond);
