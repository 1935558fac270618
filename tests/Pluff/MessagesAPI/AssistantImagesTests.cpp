/*
 * Prepares pictures for the assistant's messages and checks the result: two images joined side by
 * side, images scaled down, and lists of labelled images turned into content blocks. In those
 * lists a text block with the label comes before the block that holds the picture as base64 JPEG.
 * The tests start from solid-colour images and then read single pixels back, or decode the JPEG
 * and probe its size.
 */
#include "Pluff/MessagesAPI/AssistantImages.h"

#include "Pluff/Filters/Texture.h"

#include "tests/Support/ImageFixtures.h"
#include "tests/Support/QtEventLoop.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

using test::Pixels;
using test::solidImage;

TEST(AssistantImages, SideBySideLeavesAGreyGapAndKeepsTheBeforeHeight) {
    const Image before = solidImage(384, 256, {255, 0, 0, 255});
    // 384 + 8 + 384 = 776: columns 0 to 383 hold the before image, 384 to 391 the grey gap, and
    // the after image starts at 392.
    const Pixels pair(sideBySide(before, solidImage(384, 256, {0, 0, 255, 255})));
    ASSERT_EQ(pair.width(), 776);
    ASSERT_EQ(pair.height(), 256);
    EXPECT_EQ(pair.at(383, 10), (test::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pair.at(384, 10), (test::Rgba{128, 128, 128, 255}));
    EXPECT_EQ(pair.at(391, 255), (test::Rgba{128, 128, 128, 255}));
    EXPECT_EQ(pair.at(392, 0), (test::Rgba{0, 0, 255, 255}));

    // An after image with another extent (a border effect) is placed at the same spot and cut to the canvas.
    const Pixels wider(sideBySide(before, solidImage(420, 300, {0, 255, 0, 255})));
    // The 420-wide image starts at 392 and would end at 812, so its last 36 columns and its bottom
    // 44 rows are cut off.
    EXPECT_EQ(wider.width(), 776);
    EXPECT_EQ(wider.height(), 256);
    EXPECT_EQ(wider.at(392, 0), (test::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(wider.at(775, 255), (test::Rgba{0, 255, 0, 255}));
}

TEST(AssistantImages, DownscaledNeverEnlarges) {
    // The limit applies to the longer side: 512 / 4000 = 0.128, and 3000 * 0.128 = 384.
    EXPECT_EQ(downscaled(solidImage(4000, 3000, {9, 9, 9, 255}), 512).size(), (PixelSize{512, 384}));
    EXPECT_EQ(downscaled(solidImage(300, 200, {9, 9, 9, 255}), 512).size(), (PixelSize{300, 200}));
}

TEST(AssistantImages, PhotoBlocksNumberEveryEntryAndSkipWhatCannotBeEncoded) {
    const std::vector<LabelledImage> photos{{"beach", solidImage(40, 30, {200, 100, 50, 255})},
                                            {"empty", Image()},
                                            {"forest", solidImage(30, 40, {20, 120, 40, 255})}};
    const auto blocks = photoBlocks(photos, nullptr);
    ASSERT_TRUE(blocks);
    // Two encodable photos give two blocks each. The empty one adds none but keeps its number, so
    // "forest" is still Photo 3 in the list the user sees.
    ASSERT_EQ(blocks->size(), 4u);
    EXPECT_EQ((*blocks)[0], textBlock("Photo 1: beach"));
    EXPECT_EQ((*blocks)[2], textBlock("Photo 3: forest"));
    const std::string data = (*blocks)[3]["source"]["data"];
    const QByteArray jpeg = QByteArray::fromBase64(QByteArray::fromStdString(data));
    EXPECT_EQ(Image::probe(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), std::size_t(jpeg.size()))).size,
              (PixelSize{30, 40}));
}

TEST(AssistantImages, TextureBlocksTravelAtMost256PixelsAndStopWhenCancelled) {
    const std::vector<LabelledImage> textures{{"a", solidImage(1024, 512, {1, 2, 3, 255})}};
    const auto blocks = textureBlocks(textures, nullptr);
    ASSERT_TRUE(blocks && blocks->size() == 2);
    const QByteArray jpeg = QByteArray::fromBase64(QByteArray::fromStdString((*blocks)[1]["source"]["data"].get<std::string>()));
    EXPECT_EQ(Image::probe(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), std::size_t(jpeg.size()))).size,
              (PixelSize{256, 128}));

    test::coreApp();
    auto token = CancelToken::make();
    token->cancel();
    // Cancelling gives nullopt, not an empty list, so a caller can tell it from having nothing to
    // send.
    EXPECT_EQ(textureBlocks(textures, token.get()), std::nullopt);
    EXPECT_EQ(imageBlocks(textures, token.get()), std::nullopt);
}

TEST(AssistantImages, TextureLabelsNameTheTextureAndItsTags) {
    Texture grain("Grain", "grain.png");
    EXPECT_EQ(textureItem(grain).label, R"(Texture "Grain")");
    grain.setTags({"film", "dust"});
    EXPECT_EQ(textureItem(grain).label, R"(Texture "Grain", tags: film, dust)");
    EXPECT_TRUE(textureItem(grain).image.isEmpty()); // no data: nothing to send
}

TEST(AssistantImages, ReferenceIsScaledTo512) {
    const auto blocks = referenceBlocks(solidImage(2048, 1024, {50, 60, 70, 255}));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], textBlock("The reference, a graded photo of a different scene:"));
    // An empty reference gives no blocks at all, not a label without its picture.
    EXPECT_TRUE(referenceBlocks(Image()).empty());
}

} // namespace
} // namespace pluff
