/*
 * Checks effect thumbnails: how a size in points becomes pixels, how the cache ages and empties,
 * and how a renderer brings a request to its shown image and into the cache. Renders run on a
 * shared queue and their results come back as queued calls, so a test has to wait for the queue
 * and also run the main thread's events before it looks at the image. Suspending the queue holds a
 * render in place while a test edits, replaces or cancels it.
 */
#include "Pluff/Effects/EffectThumbnails.h"

#include "Pluff/Effects/EffectEdits.h"

#include "tests/Pluff/Effects/EffectTestSupport.h"
#include "tests/Support/QtEventLoop.h"

#include <gtest/gtest.h>

#include <string>

namespace pluff {
namespace {

using namespace test;

struct PixelSizeCase {
    const char* name;
    double points;
    int pixels;
};

class ThumbnailPixelSize : public ::testing::TestWithParam<PixelSizeCase> {};

// 100 points double to 200 pixels and go up to 256; 32 double to exactly 64 and stay there, while
// 32.1 give 64.2 and so 128. Zero and negative sizes still give 64, the smallest step.
TEST_P(ThumbnailPixelSize, IsTwiceThePointsUpToAMultipleOf64) {
    EXPECT_EQ(effectThumbnailPixelSize(GetParam().points), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(EffectThumbnails, ThumbnailPixelSize, ::testing::Values(
    PixelSizeCase{"p24", 24, 64}, PixelSizeCase{"p100", 100, 256}, PixelSizeCase{"p32", 32, 64},
    PixelSizeCase{"just_over_32", 32.1, 128}, PixelSizeCase{"p128", 128, 256}, PixelSizeCase{"zero", 0, 64},
    PixelSizeCase{"negative", -10, 64}),
    [](const auto& info) { return std::string(info.param.name); });

Image tiny() { return solidImage(2, 2, {1, 2, 3, 255}); }

TEST(EffectThumbnailCache, KeepsAtMostItsLimitDroppingTheLeastRecentlyUsed) {
    EffectThumbnailCache cache(100);
    const auto generation = cache.generation();
    for (int i = 0; i < 100; ++i) cache.store("k" + std::to_string(i), tiny(), generation);
    // All hundred places are taken and k0 is the oldest entry, so without this lookup it would be
    // the one k100 pushes out; with it, k1 goes.
    EXPECT_TRUE(cache.image("k0")); // now the most recently used
    cache.store("k100", tiny(), generation);
    EXPECT_EQ(cache.count(), 100u);
    EXPECT_TRUE(cache.image("k0"));
    EXPECT_FALSE(cache.image("k1"));
    EXPECT_TRUE(cache.image("k100"));
    EXPECT_EQ(EffectThumbnailCache::shared().countLimit(), 100u);
}

TEST(EffectThumbnailCache, AnEditEmptiesEveryCacheAndRefusesRendersBegunBefore) {
    EffectThumbnailCache one(10), two(10);
    one.store("a", tiny(), one.generation());
    two.store("b", tiny(), two.generation());
    // A generation is read when work begins and handed back with the result. The edit moves it on,
    // so a store that carries the old value is dropped without an error.
    const auto before = one.generation();
    effectEditedSubject().send(makeEffect({}));
    EXPECT_EQ(one.count(), 0u);
    EXPECT_EQ(two.count(), 0u);
    one.store("a", tiny(), before); // made before the edit
    EXPECT_EQ(one.count(), 0u);
    one.store("a", tiny(), one.generation());
    EXPECT_EQ(one.count(), 1u);
}

class ThumbnailRendering : public ::testing::Test {
protected:
    void SetUp() override {
        coreApp();
        initImageLayer();
    }
    // The queue is shared, so a test that stops at a failed assertion while it is suspended would
    // stall the renders of later tests.
    void TearDown() override { OperationQueue::effects().setSuspended(false); }

    // With a 64×48 source and a pixel size of 64, the height grows from 48 to 64 and the width
    // from 64 to 85.33, which ends as 85.
    EffectThumbnailRenderer::Request request(const std::string& key, std::shared_ptr<const Effect> effect) const {
        return {key, testPicture(64, 48), {}, std::move(effect), 1.0, 64};
    }

    EffectThumbnailCache cache{100};
    // Not const, so a test can edit the effect after a request has taken a pointer to the same
    // object.
    std::shared_ptr<Effect> darken = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":-2})"}});
};

TEST_F(ThumbnailRendering, RendersAtThePixelSizeCachesAndServesFromTheCache) {
    EffectThumbnailRenderer renderer(cache);
    renderer.render(request("k", darken));
    EXPECT_EQ(renderer.key(), "k");
    ASSERT_TRUE(runEventsUntil([&] { return renderer.image().has_value(); }));
    // The shorter side is the pixel size.
    EXPECT_EQ(renderer.image()->size(), (PixelSize{85, 64}));
    const Pixels dark(*renderer.image());
    EXPECT_LT(dark.at(40, 32)[0], 100);
    EXPECT_TRUE(cache.image("k"));

    // Another renderer is served at once, without a render.
    OperationQueue::effects().setSuspended(true);
    EffectThumbnailRenderer second(cache);
    second.render(request("k", darken));
    ASSERT_TRUE(second.image());
    EXPECT_EQ(maxDifference(*second.image(), *renderer.image()), 0);

    // Forced, the shown image goes (unless kept) and a render is queued.
    second.render(request("k", darken), true, true);
    EXPECT_TRUE(second.image());
    // The image has to go at once here, or the wait below would end on the old picture instead of
    // a newly made one.
    second.render(request("k", darken), true);
    EXPECT_FALSE(second.image());
    OperationQueue::effects().setSuspended(false);
    EXPECT_TRUE(runEventsUntil([&] { return second.image().has_value(); }));
}

TEST_F(ThumbnailRendering, AStaleRenderIsNeverShown) {
    EffectThumbnailRenderer renderer(cache);
    OperationQueue::effects().setSuspended(true);
    renderer.render(request("k", darken));
    // The effect is edited while its render waits: what it would draw is the old look.
    darken->filters()[0]->filter()->decode(Json::parse(R"({"ev":2})"));
    OperationQueue::effects().setSuspended(false);
    // This wait covers the drawing alone; the hand-over still sits in the main thread's event
    // queue until the next line runs it. Without both steps a missing image would prove nothing.
    OperationQueue::effects().waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(runQueuedCalls(*QCoreApplication::instance())) << "the finished renders handed over";
    EXPECT_FALSE(renderer.image());
    EXPECT_FALSE(cache.image("k"));

    // A newer request wins over an older one still running.
    OperationQueue::effects().setSuspended(true);
    auto brighten = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":2})"}});
    renderer.render(request("old", darken), true);
    renderer.render(request("new", brighten), true);
    OperationQueue::effects().setSuspended(false);
    ASSERT_TRUE(runEventsUntil([&] { return renderer.image().has_value(); }));
    // The wait above ends as soon as an image shows. Draining the queue as well gives the older
    // render its chance to arrive late and overwrite the newer one.
    OperationQueue::effects().waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(runQueuedCalls(*QCoreApplication::instance())) << "the finished renders handed over";
    EXPECT_EQ(renderer.key(), "new");
    EXPECT_FALSE(cache.image("old"));
    EXPECT_GT(Pixels(*renderer.image()).at(40, 32)[0], 100);
}

TEST_F(ThumbnailRendering, CancelForgetsTheKeyAndNothingArrives) {
    EffectThumbnailRenderer renderer(cache);
    OperationQueue::effects().setSuspended(true);
    renderer.render(request("k", darken));
    renderer.cancel();
    EXPECT_FALSE(renderer.key());
    OperationQueue::effects().setSuspended(false);
    OperationQueue::effects().waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(runQueuedCalls(*QCoreApplication::instance())) << "the finished renders handed over";
    EXPECT_FALSE(renderer.image());

    // Nothing to render: an empty source, no effect or no size.
    auto empty = request("e", darken);
    empty.source = Image();
    renderer.render(empty);
    auto none = request("n", nullptr);
    renderer.render(none);
    OperationQueue::effects().waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(runQueuedCalls(*QCoreApplication::instance())) << "the finished renders handed over";
    EXPECT_FALSE(renderer.image());
}

TEST_F(ThumbnailRendering, ThePrepareStepRunsOnTheSourceFirst) {
    EffectThumbnailRenderer renderer(cache);
    auto r = request("p", darken);
    // The crop turns the 64×48 source into 32×48, so the width is now the shorter side: 32 doubles
    // to 64 and 48 to 96. Cropping after the scaling would give another size.
    r.prepare = [](const Image& source) {
        return Image(source.vips().crop(0, 0, 32, 48));
    };
    renderer.render(r);
    ASSERT_TRUE(runEventsUntil([&] { return renderer.image().has_value(); }));
    EXPECT_EQ(renderer.image()->size(), (PixelSize{64, 96}));
}

} // namespace
} // namespace pluff
