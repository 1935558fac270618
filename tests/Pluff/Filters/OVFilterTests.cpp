/*
 * Tests the behaviour that ParameterFilter gives a filter class, using a small filter whose
 * results can be worked out by hand. LiftParams holds the values, and the free functions beside it
 * supply JSON, scaling, rendering and texture lookup. The tests cover scaling, failed decodes,
 * change signals and rendering on a second thread.
 */
#include "Pluff/Filters/OVFilter.h"

#include "Pluff/Filters/FilterParameter.h"
#include "Pluff/Filters/Texture.h"

#include "tests/Pluff/Filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace pluff {
namespace {

// A filter made only of the plumbing: it adds `amount` to every colour band.
struct LiftParams {
    // Default 0.5 and identity 0, with a range of -1 to 1 that does not clamp what is stored or
    // scaled.
    static constexpr FilterParameter<double> amountParameter = numberParameter("amount", 0.5, 0, -1, 1);
    double amount = amountParameter.defaultValue;
    std::string textureName;
};

void to_json(Json& json, const LiftParams& p) {
    json["amount"] = finite(p.amount, "amount");
    json["textureName"] = p.textureName;
}
// Reads into the values p already holds, so a missing key leaves its field as it was.
void from_json(const Json& json, LiftParams& p) {
    requireObject(json, "LiftParams");
    readNumber(json, "amount", p.amount);
    readOptional(json, "textureName", p.textureName);
}
LiftParams scaledBy(const LiftParams& p, double t) {
    LiftParams s = p;
    // Moves from identity 0 toward the amount: 0.5 at intensity 0.5 gives 0.25. The texture name
    // is copied unscaled.
    s.amount = towardIdentity(LiftParams::amountParameter, p.amount, t);
    return s;
}
FilterImage render(const FilterImage& input, const LiftParams& p, const Textures*) {
    // Multiplies by 1 and adds the amount to the colour bands, leaving alpha alone.
    return input.withRGB(input.rgb().linear(1.0, p.amount));
}
bool paramsUseTexture(const LiftParams& p, const Texture& t) { return p.textureName == t.displayName(); }

class LiftFilter : public ParameterFilter<LiftFilter, LiftParams> {
public:
    // Borrows an existing name, since the list has none for this test class.
    FilterName name() const override { return FilterName::OVFilterExposureAdjust; }
};

TEST(OVFilter, ScaledIsANewFilterAndLeavesTheOriginalAlone) {
    LiftFilter filter;
    auto half = filter.scaled(0.5);
    ASSERT_NE(half.get(), &filter);
    EXPECT_DOUBLE_EQ(static_cast<LiftFilter&>(*half).params().amount, 0.25);
    EXPECT_DOUBLE_EQ(filter.params().amount, 0.5);
    // Intensities above 1 exaggerate, unclamped.
    EXPECT_DOUBLE_EQ(static_cast<LiftFilter&>(*filter.scaled(3)).params().amount, 1.5);

    FilterImage grey = test::linearSolid(2, 2, {0.1, 0.1, 0.1, 1});
    // 0.1 plus the scaled amount 0.25 gives 0.35 by either route.
    EXPECT_NEAR(test::linearAt(filter.scaledOutputImage(grey, 0.5, nullptr), 0, 0)[0], 0.35, 1e-6);
    EXPECT_NEAR(test::linearAt(half->outputImage(grey, nullptr), 0, 0)[0], 0.35, 1e-6);
}

TEST(OVFilter, DecodeKeepsDefaultsForMissingKeysAndFailsWholeOnWrongTypes) {
    LiftFilter filter;
    filter.decode(Json{{"textureName", "Dust"}});
    EXPECT_DOUBLE_EQ(filter.params().amount, 0.5);
    EXPECT_EQ(filter.params().textureName, "Dust");

    EXPECT_THROW(filter.decode(Json{{"amount", true}, {"textureName", "Leak"}}), Error);
    EXPECT_THROW(filter.decode(Json{{"amount", "0.3"}}), Error);
    // The failed decodes above must leave the filter unchanged, so "Leak" may not show up.
    EXPECT_EQ(filter.params().textureName, "Dust");
    EXPECT_EQ(filter.encode(), (Json{{"amount", 0.5}, {"textureName", "Dust"}}));
    EXPECT_TRUE(filter.usesTexture(Texture("Dust")));
    EXPECT_FALSE(filter.usesTexture(Texture("dust")));
}

TEST(OVFilter, ChangesAreAnnounced) {
    LiftFilter filter;
    int announcements = 0;
    QObject::connect(&filter, &OVFilter::changed, [&] { ++announcements; });
    filter.setParams({0.2, ""});
    filter.decode(Json::object());
    // One signal for each call, even though the empty object changes no value.
    EXPECT_EQ(announcements, 2);
}

TEST(OVFilter, RendersWhileTheEditorChangesIt) {
    LiftFilter filter;
    FilterImage grey = test::linearSolid(4, 4, {0.1, 0.1, 0.1, 1});
    std::thread renderer([&] {
        for (int i = 0; i < 200; ++i) {
            double v = test::linearAt(filter.scaledOutputImage(grey, 1, nullptr), 0, 0)[0];
            // The amount is 0.5 or 0.2, so a pixel is 0.6 or 0.3. Another value would mean that a
            // render mixed two settings.
            EXPECT_TRUE(std::abs(v - 0.6) < 1e-6 || std::abs(v - 0.3) < 1e-6) << v;
        }
    });
    for (int i = 0; i < 200; ++i) filter.setParams({i % 2 ? 0.5 : 0.2, std::string(i % 7, 'x')});
    // The thread uses the local filter and image, so it must end before they go out of scope.
    renderer.join();
}

} // namespace
} // namespace pluff
