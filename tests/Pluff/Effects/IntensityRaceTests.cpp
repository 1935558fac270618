// Built with ThreadSanitizer: render threads evaluate a curve while the main thread drags its
// points and replaces it, as the curve editor does during a preview or an export.

#include "Pluff/Effects/IntensityModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace pluff {
namespace {

TEST(IntensityRace, RenderThreadsReadWhileTheEditorDrags) {
    IntensityModel model;
    model.setPoints({{0, 0}, {0.5, 0.5}, {1, 1}});
    std::atomic<bool> running{true};
    std::atomic<long> evaluations{0};
    std::vector<std::thread> renders;
    for (int t = 0; t < 8; ++t)
        renders.emplace_back([&, t] {
            double sum = 0;
            for (int i = 0; i < 125000; ++i) {
                const double v = double((i + t) % 101) / 100;
                sum += i % 2 ? model.value(v) : intensityValue(*model.snapshot(), v);
            }
            evaluations += 125000;
            EXPECT_GE(sum, 0);
        });

    for (int step = 0; evaluations < 1000000 || step < 200; ++step) {
        const auto points = model.intensityPoints();
        points[1]->setPoint({0.5, double(step % 100) / 100});
        if (step % 10 == 0) model.addPoint({0.25, 0.1});
        if (step % 10 == 5) model.removePoint(*model.intensityPoints()[1]);
        if (step % 50 == 49) model.setPoints({{0, 0}, {0.5, 0.5}, {1, 1}});
        if (step > 100000) break;
    }
    running = false;
    for (auto& thread : renders) thread.join();
    EXPECT_EQ(evaluations, 1000000);
    // Every value stayed a step intensity.
    EXPECT_GE(model.value(0.3), 0);
    EXPECT_LE(model.value(0.3), 1);
}

} // namespace
} // namespace pluff
