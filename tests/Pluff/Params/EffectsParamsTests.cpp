/*
 * Checks how effect settings are read from and written to JSON, and how the ids in them turn into
 * loaded effects. An id is looked up through a resolver that is installed for the whole program.
 * It is kept when nothing is found, so that a pack loaded later can still supply the effect. The
 * preview settings are tested for when they notify, which is before the new value is stored.
 */
#include "Pluff/Params/EffectsParams.h"
#include "Pluff/Params/EffectsPreviewSettings.h"

#include "tests/Pluff/Params/FakePacks.h"

#include <gtest/gtest.h>

#include <map>

using namespace pluff;

namespace {

using test::FakePacks;

class EffectSettings : public ::testing::Test {
protected:
    std::shared_ptr<FakePacks> packs = std::make_shared<FakePacks>();
    // The resolver is shared by the whole program, so TearDown has to remove it. Otherwise the
    // test without a resolver could find effects left here.
    void SetUp() override { setEffectResolver(packs); }
    void TearDown() override { setEffectResolver(nullptr); }
    // The effects subsystem defines Effect; the settings never look inside one, so a stand-in
    // object of another type serves as the loaded effect.
    std::shared_ptr<const Effect> load(const std::string& id) {
        auto owner = std::make_shared<const std::string>(id);
        // The aliasing constructor shares ownership with the string but hands out another pointer
        // type. The object is therefore destroyed as the string it is, and the tests only compare
        // the pointer.
        auto effect = std::shared_ptr<const Effect>(owner, reinterpret_cast<const Effect*>(owner.get()));
        packs->effects[id] = effect;
        return effect;
    }
};

} // namespace

TEST_F(EffectSettings, UnknownEffectIdIsKeptAndResolvesLater) {
    const Json stored = parseJson(R"({"enabled":true,"intensity":0.5,"filter":"Warm","effect":"pack.warm"})");
    const EffectsParams read = stored.get<EffectsParams>();
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.effect.id, "pack.warm");
    EXPECT_EQ(read.effect.effect, nullptr) << "nothing to draw while the pack is not loaded";
    EXPECT_EQ(read.packId, "");
    EXPECT_EQ(Json(read)["effect"], "pack.warm") << "written back verbatim";

    const auto loaded = load("pack.warm");
    // currentEffect asks the resolver again, so settings read before the pack was loaded find the
    // effect without being read anew.
    EXPECT_EQ(read.effect.currentEffect(), loaded);
    const EffectsParams again = Json(read).get<EffectsParams>();
    EXPECT_EQ(again.effect.effect, loaded);
    EXPECT_EQ(again, read) << "equality looks at the id only";

    Json off = stored;
    off["enabled"] = false;
    EXPECT_FALSE(off.get<EffectsParams>().effect.isSet()) << "a switched-off section reads without effect";
}

TEST_F(EffectSettings, RoundTripsAndRequiresItsKeys) {
    load("b1");
    BorderParams border;
    border.enabled = true;
    border.filter = "Frame";
    border.border = EffectChoice("b1");
    EXPECT_EQ(Json(border).get<BorderParams>(), border);
    // An unset choice leaves its key out, and the next line shows that a missing key reads back as
    // unset.
    EXPECT_FALSE(Json(BorderParams()).contains("border"));
    EXPECT_EQ(Json(BorderParams()).get<BorderParams>(), BorderParams());
    EXPECT_EQ(Json(EffectsParams()).get<EffectsParams>(), EffectsParams());

    // The first two lack a required key, "filter" and then "intensity". The third has them all,
    // but its effect is a number and not an id.
    EXPECT_THROW(parseJson(R"({"enabled":true})").get<BorderParams>(), Error);
    EXPECT_THROW(parseJson(R"({"enabled":true,"filter":""})").get<EffectsParams>(), Error);
    EXPECT_THROW(parseJson(R"({"enabled":true,"intensity":1,"filter":"","effect":3})").get<EffectsParams>(), Error);

    EffectsParams infinite{};
    // JSON has no way to write NaN. The conversion itself must throw, before a file could be
    // written that does not read back.
    infinite.intensity = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW({ [[maybe_unused]] Json written = infinite; }, Error);
}

TEST(EffectChoices, WithoutResolverEveryIdIsUnknown) {
    const EffectChoice choice("anything");
    // Being set depends on the id alone, even when no effect can be found for it.
    EXPECT_TRUE(choice.isSet());
    EXPECT_EQ(choice.currentEffect(), nullptr);
    EXPECT_FALSE(EffectChoice().isSet());
}

TEST(EffectsPreview, EveryAssignmentNotifiesBeforeStoring) {
    EffectsPreviewSettings preview;
    EXPECT_EQ(preview.current(), &preview);
    auto owner = std::make_shared<const int>(7);
    const auto effect = std::shared_ptr<const Effect>(owner, reinterpret_cast<const Effect*>(owner.get()));
    std::vector<std::shared_ptr<const Effect>> seenBefore;
    // The slot runs inside the setter, so reading the holder here shows what it held before the
    // assignment.
    QObject::connect(&preview, &EffectsPreviewSettings::changed, [&](EffectsPreviewSettings* holder) {
        EXPECT_EQ(holder, &preview);
        seenBefore.push_back(holder->currentEffectStack());
    });
    preview.setCurrentEffectStack(effect);
    preview.setCurrentEffectStack(effect);
    preview.setCurrentEffectStack(nullptr);
    // Three assignments give three signals, although the second repeats the same effect. The first
    // saw null and the second saw the effect stored by the first.
    ASSERT_EQ(seenBefore.size(), 3u);
    EXPECT_EQ(seenBefore[0], nullptr);
    EXPECT_EQ(seenBefore[1], effect);
    EXPECT_EQ(preview.currentEffectStack(), nullptr);
}
