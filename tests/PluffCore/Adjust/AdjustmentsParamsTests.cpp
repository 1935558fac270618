/*
 * Checks when an AdjustmentsParams counts as switched on and how it travels through JSON. The
 * enabled flag follows from the values: each setter call updates it, and reset returns everything
 * to the defaults. Reading applies the same idea, so a section that is off or neutral loads as the
 * default one, while malformed input throws Error.
 */
#include "PluffCore/Adjust/AdjustmentsParams.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pluff;

namespace {

TEST(Adjustments, SettersSwitchTheSectionOnExactlyWhenNotNeutral) {
    AdjustmentsParams p;
    EXPECT_FALSE(p.enabled());
    EXPECT_TRUE(p.isNeutral());
    p.setBrightness(0.2);
    EXPECT_TRUE(p.enabled());
    p.setBrightness(0);
    EXPECT_FALSE(p.enabled());
    p.setContrast(1.004);
    EXPECT_FALSE(p.enabled()) << "within 0.005 of neutral";
    p.setContrast(1.006);
    EXPECT_TRUE(p.enabled());
    // Contrast goes back to neutral first, so that the next check depends on the vibrance value
    // alone.
    p.setContrast(1);
    // Comparisons with NaN are false, so a plain test for "further than 0.005 from neutral" would
    // miss it.
    p.setVibrance(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(p.enabled()) << "not a number is not neutral";
    p.reset();
    EXPECT_EQ(p, AdjustmentsParams());
    for (auto set : {&AdjustmentsParams::setSharpen, &AdjustmentsParams::setMonochrome, &AdjustmentsParams::setSepia,
                     &AdjustmentsParams::setVibrance}) {
        AdjustmentsParams q;
        (q.*set)(-0.3);
        EXPECT_TRUE(q.enabled());
    }
}

TEST(Adjustments, JsonFormAndReading) {
    EXPECT_EQ(dumpJson(Json(AdjustmentsParams())),
              R"({"enabled":false,"brightness":0.0,"contrast":1.0,"sharpen":0.0,"monochrome":0.0,"sepia":0.0,"vibrance":0.0})");
    // Six different values, so that a field written or read under another's key breaks the
    // equality.
    AdjustmentsParams p;
    p.setBrightness(0.1);
    p.setContrast(1.2);
    p.setSharpen(0.5);
    p.setMonochrome(0.25);
    p.setSepia(0.75);
    p.setVibrance(-0.5);
    EXPECT_EQ(Json(p).get<AdjustmentsParams>(), p);

    // Switched off: the stored values are dropped.
    EXPECT_EQ(parseJson(R"({"enabled":false,"brightness":0.5,"sepia":1})").get<AdjustmentsParams>(),
              AdjustmentsParams());
    // On but neutral: loads as off; brightness and contrast may be missing.
    AdjustmentsParams neutral =
        parseJson(R"({"enabled":true,"sharpen":0,"monochrome":0,"sepia":0,"vibrance":0})").get<AdjustmentsParams>();
    EXPECT_EQ(neutral, AdjustmentsParams());
    // A missing contrast has to read as 1; read as 0 it would be far from neutral and switch the
    // section on.
    EXPECT_DOUBLE_EQ(neutral.contrast(), 1);

    AdjustmentsParams read =
        parseJson(R"({"enabled":true,"brightness":0.3,"sharpen":0,"monochrome":0,"sepia":0,"vibrance":0})")
            .get<AdjustmentsParams>();
    EXPECT_TRUE(read.enabled());
    EXPECT_DOUBLE_EQ(read.brightness(), 0.3);

    // With the section on, only brightness and contrast may be left out. Values of the wrong type
    // are refused, not converted: the text "0" is no number, "yes" is no boolean and a bare 7 is
    // no object.
    for (const char* bad : {R"({"enabled":true,"sharpen":0,"monochrome":0,"vibrance":0})", // sepia missing
                            R"({"sharpen":0,"monochrome":0,"sepia":0,"vibrance":0})",      // enabled missing
                            R"({"enabled":true,"sharpen":"0","monochrome":0,"sepia":0,"vibrance":0})",
                            R"({"enabled":"yes"})", R"(7)"})
        EXPECT_THROW(parseJson(bad).get<AdjustmentsParams>(), Error) << bad;

    // JSON has no notation for infinity, so writing has to fail.
    AdjustmentsParams infinite;
    infinite.setSepia(std::numeric_limits<double>::infinity());
    Json j;
    EXPECT_THROW(to_json(j, infinite), Error);
}

} // namespace
