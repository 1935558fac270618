/*
 * Renders looks from small generated photos into memory and probes the encoded bytes, so size,
 * format, metadata and texture choice can be checked without running an export. The fixture
 * prepares the core app and the effect renderer before each render test and writes its photos into
 * a scratch folder. The queue test renders nothing: it fills the shared showcase queue with
 * operations that block, and reads counters guarded by one mutex to see how many were let in
 * together.
 */
#include "Pluff/Showcase/LookRendering.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Runtime/OperationQueue.h"

#include "PluffCore/Encoding/ImageEncoders.h"

#include "tests/Pluff/Showcase/ShowcaseTestSupport.h"
#include "tests/Support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace pluff {
namespace {

namespace fs = std::filesystem;

struct Rendering : ::testing::Test {
    test::ScratchDir dir;
    void SetUp() override {
        test::coreApp();
        installEffectRenderer();
    }
    // A file is written once per name within a fixture. A later call with the same name and other
    // dimensions returns the first file, so a new size needs a new name.
    fs::path photo(const std::string& name, int width, int height) {
        const fs::path path = dir / name;
        if (!fs::exists(path)) test::writePhoto(path, width, height);
        return path;
    }
    // A failed render gives an empty size, so the comparison fails with a readable message instead
    // of dereferencing an empty optional.
    static PixelSize sizeOf(const std::optional<Bytes>& data) {
        if (!data) return {};
        return Image::probe(*data).size;
    }
};

TEST_F(Rendering, LongEdgeIsAtLeast16AndNeverEnlarges) {
    const ShowcaseLook look{nullptr, 1, photo("p.jpg", 400, 300), "p"};
    // An edge below 16 is raised to 16, so 400x300 becomes 16x12 (300 * 16 / 400 = 12).
    EXPECT_EQ(sizeOf(renderLook(look, ShowcaseFormat::jpeg, 80, 0, false)), (PixelSize{16, 12}));
    EXPECT_EQ(sizeOf(renderLook(look, ShowcaseFormat::jpeg, 80, 5, false)), (PixelSize{16, 12}));
    // Just above the floor the requested edge is used as given. Only the width is compared,
    // because the exact height would be 12.75 and depends on rounding.
    EXPECT_EQ(sizeOf(renderLook(look, ShowcaseFormat::jpeg, 80, 17, false)).width, 17);
    EXPECT_EQ(sizeOf(renderLook(look, ShowcaseFormat::jpeg, 80, 1600, false)), (PixelSize{400, 300}));
}

TEST_F(Rendering, HeroWidthBindsTheWidthOnly) {
    const ShowcaseLook wide{nullptr, 1, photo("wide.jpg", 4000, 1000), "wide"};
    // With the last argument true the limit applies to the width: 4000x1000 scaled by 0.7 gives
    // 2800x700.
    EXPECT_EQ(sizeOf(renderLook(wide, ShowcaseFormat::jpeg, 70, 2800, true)), (PixelSize{2800, 700}));
    const ShowcaseLook narrow{nullptr, 1, photo("narrow.jpg", 2000, 1500), "narrow"};
    EXPECT_EQ(sizeOf(renderLook(narrow, ShowcaseFormat::jpeg, 70, 2800, true)), (PixelSize{2000, 1500}));
}

TEST_F(Rendering, EachFormatDecodesAtItsSizeWithoutMetadata) {
    auto pack = test::makePack("P", {"Warm"});
    const ShowcaseLook look{pack->effects()[0], 0.5, photo("source.jpg", 600, 400), "source"};
    for (auto format : allShowcaseFormats) {
        const auto data = renderLook(look, format, 82, 300, false);
        ASSERT_TRUE(data) << textValue(format);
        const ImageInfo info = Image::probe(*data);
        EXPECT_EQ(info.size, (PixelSize{300, 200})) << textValue(format);
        // Any format other than webp and jpeg is expected to probe as "heif", which is the
        // container AVIF uses.
        EXPECT_EQ(info.format, format == ShowcaseFormat::webp ? "webp" : format == ShowcaseFormat::jpeg ? "jpeg" : "heif");
        const auto decoded = vips::VImage::new_from_buffer(data->data(), data->size(), "");
        // libvips returns type 0 for a field the image doesn't have.
        EXPECT_EQ(decoded.get_typeof("exif-data"), 0u) << textValue(format);
        EXPECT_EQ(decoded.get_typeof("xmp-data"), 0u) << textValue(format);
    }
    test::writeFile(dir / "broken.jpg", "not a picture");
    EXPECT_EQ(renderLook({nullptr, 1, dir / "broken.jpg", "broken"}, ShowcaseFormat::jpeg, 80, 100, false), std::nullopt);
}

TEST_F(Rendering, TheSameLookPicksTheSameTextures) {
    auto pack = test::makePack("Dusty", {});
    std::vector<std::shared_ptr<Texture>> textures;
    // Three different solid colours, so that picking another texture changes the encoded bytes.
    for (test::Rgba colour : {test::Rgba{255, 0, 0, 255}, test::Rgba{0, 0, 255, 255}, test::Rgba{0, 255, 0, 255}}) {
        auto texture = std::make_shared<Texture>("T" + std::to_string(textures.size()), "t.png");
        const auto png = jpegData(test::solidImage(32, 32, colour), 0.9, false, PropertyDict());
        texture->setImageData(*png);
        texture->setTags({"dust"});
        textures.push_back(texture);
    }
    pack->addTextures(textures);
    EffectRecipe::TextureLayer layer;
    // The reference holds only the tag, which all three textures carry, so the render has to
    // choose one of them.
    layer.texture = {std::nullopt, std::string("dust")};
    layer.amount = 1;
    layer.blend = EffectRecipe::Blend::normal;
    pack->addEffect(EffectRecipe{"Dust", "", {{layer, std::nullopt}}});
    const fs::path source = photo("p.jpg", 120, 80);

    // Only the slug differs between calls, so any difference in the bytes comes from it.
    auto render = [&](const std::string& slug) {
        return renderLook({pack->effects()[0], 1, source, slug}, ShowcaseFormat::jpeg, 90, 120, false);
    };
    const auto first = render("beach");
    ASSERT_TRUE(first);
    EXPECT_EQ(render("beach"), first);
    // Some slugs may land on the same texture as "beach", since there are only three to share. One
    // differing result is enough.
    bool anotherPick = false;
    for (const char* slug : {"hill", "sea", "lake", "town", "field", "wood"}) anotherPick |= render(slug) != first;
    EXPECT_TRUE(anotherPick) << "every photo slug picked the same texture";
}

// Six renders held until released: three run at once, never more, and all six finish.
TEST(ShowcaseQueue, RendersAtMostThreeAtATime) {
    test::coreApp();
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0, finished = 0;
    bool released = false;
    for (int i = 0; i < 6; ++i)
        OperationQueue::filterShowcase().addOperation([&] {
            std::unique_lock lock(mutex);
            // The peak is recorded in the same locked step as the increment, so a fourth operation
            // would leave 4 here even if it ran only briefly.
            most = std::max(most, ++running);
            changed.notify_all();
            // Waiting gives up the mutex, which lets the other operations enter and be counted
            // while this one stays open.
            changed.wait(lock, [&] { return released; });
            --running;
            ++finished;
            changed.notify_all();
        });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return running == 3; })) << "three at once";
    // Set while the mutex is held, so no operation can check the flag and then miss the
    // notification.
    released = true;
    changed.notify_all();
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return finished == 6; }));
    // Read after all six have finished, so it also covers the three that started after the
    // release.
    EXPECT_EQ(most, 3);
}

} // namespace
} // namespace pluff
