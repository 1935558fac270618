#include "PluffCore/Resize/WidthReduce.h"
#include "PluffCore/Image/Image.h"

#include <gtest/gtest.h>

using namespace pluff;

namespace {

vips::VImage noise(int width, int height, int bands) {
    vips::VImage image = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 60.0)->set("mean", 128.0));
    for (int b = 1; b < bands; ++b)
        image = image.bandjoin(vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 40.0)->set("mean", 100.0)));
    return image.cast(VIPS_FORMAT_UCHAR);
}

// Across the reductions a fitted photograph meets, from just above 1× to 4×, and for every band
// count: within three levels, and 0.3 on average, of libvips' own Lanczos reduce (which tabulates
// its weights by sub-pixel phase), edges included, on noise far busier than a photograph (on
// photographs the mean difference is about 0.03); and a flat picture stays exactly flat.
TEST(WidthReduce, MatchesLibvipsReduceAndKeepsFlatAreasFlat) {
    initImageLayer();
    for (int bands : {1, 2, 3, 4}) {
        for (int width : {571, 530, 400, 222, 154}) {
            const vips::VImage in = noise(600, 9, bands);
            std::optional<vips::VImage> ours = reducedWidth(in, width);
            ASSERT_TRUE(ours) << bands << " bands to " << width;
            ASSERT_EQ(ours->width(), width);
            ASSERT_EQ(ours->height(), in.height());
            ASSERT_EQ(ours->bands(), bands);
            const vips::VImage theirs = in.resize(double(width) / in.width(),
                                                 vips::VImage::option()->set("vscale", 1.0)->set("kernel", VIPS_KERNEL_LANCZOS3));
            const int common = std::min(ours->width(), theirs.width());
            const vips::VImage difference =
                (ours->crop(0, 0, common, 9).cast(VIPS_FORMAT_INT) - theirs.crop(0, 0, common, 9).cast(VIPS_FORMAT_INT)).abs();
            EXPECT_LE(difference.max(), 3) << bands << " bands to " << width;
            EXPECT_LE(difference.avg(), 0.3) << bands << " bands to " << width;

            const vips::VImage flat = (vips::VImage::black(600, 9, vips::VImage::option()->set("bands", bands)) + 77).cast(VIPS_FORMAT_UCHAR);
            const vips::VImage reduced = *reducedWidth(flat, width);
            EXPECT_EQ(reduced.min(), 77);
            EXPECT_EQ(reduced.max(), 77);
        }
    }
}

TEST(WidthReduce, LeavesOtherReductionsToLibvips) {
    initImageLayer();
    const vips::VImage in = noise(600, 4, 3);
    EXPECT_FALSE(reducedWidth(in, 600)) << "no reduction";
    EXPECT_FALSE(reducedWidth(in, 900)) << "an enlargement";
    EXPECT_FALSE(reducedWidth(in, 100)) << "beyond 4×";
    EXPECT_FALSE(reducedWidth(noise(20, 4, 3), 6)) << "narrower than the kernel";
    EXPECT_FALSE(reducedWidth(in.cast(VIPS_FORMAT_USHORT), 400)) << "16-bit";
    EXPECT_FALSE(reducedWidth(in.cast(VIPS_FORMAT_FLOAT), 400)) << "floating point";
}

} // namespace
