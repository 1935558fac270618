/*
 * Checks when a stored encoding may still be served, how hits refresh its last use, how the byte
 * budget evicts, and how entries are dropped by item, settings or effect name. The fixture's
 * helper makes an encoding from the fixture's settings, a test stores it, then looks it up or asks
 * for its last use, which needs only the item's id and so shows presence without judging validity.
 * Most tests own a cache limited to 1000 bytes. Two go through the cache shared by
 * ProcessedImageEncoder and the output size generation, so what they store there must be removed
 * again.
 */
#include "Pluff/Encode/ProcessedImageEncoder.h"

#include "Pluff/Encode/ItemGeometry.h"
#include "Pluff/Items/OutputSizeGeneration.h"
#include "Pluff/Params/ProcessParams.h"

#include "tests/Pluff/Encode/EncodeFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace pluff {
namespace {

using namespace test;

class EncodeCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        initImageLayer();
        source = dir / "photo.jpg";
        writeOrientedJpeg(source, quadrantImage(60, 40), 1, false);
        // A 1:1 crop can't cover a whole 60 × 40 picture, so the geometry kept with an entry holds
        // a real crop.
        settings.crop.enabled = true;
        settings.crop.ratio = "1:1";
    }

    // Each call copies the source again and makes another item, so items of the same photo still
    // get cache entries of their own.
    std::shared_ptr<Item> newItem() const { return itemFor(source); }

    // An encoding of `size` bytes as the item looks under the settings.
    EncodedImage encoding(const Item& item, std::size_t size = 10) const {
        // The bytes are filler rather than a real image; the tests look only at their number and
        // content. The geometry comes from the fixture's settings at the moment of the call, so
        // change those before calling.
        return EncodedImage{Bytes(size, 7), quadrantImage(30, 20), settings.compression.format,
                            geometry(item, settings)};
    }

    ScratchDir dir;
    std::filesystem::path source;
    ProcessParams settings;
};

// ---- validity

struct Scenario {
    ProcessParams settings;
    // A reference, unlike the copied settings: an override set here lands on the item the entry
    // was built for and shows when its geometry is computed again.
    Item& item;
    std::optional<MetadataValues> values;
    std::filesystem::path source;
};

struct ValidityCase {
    const char* name;
    // Runs after the entry is complete and edits only the present state, so the entry keeps
    // describing the earlier one.
    std::function<void(Scenario&)> change;
    bool hits;
};

class Validity : public EncodeCacheTest, public ::testing::WithParamInterface<ValidityCase> {};

// The present state starts out equal to the entry, so the single change of each case decides the
// answer. Geometry is computed after that change, from the changed item and settings.
TEST_P(Validity, DecidesWhetherAnEncodingStillServes) {
    auto item = newItem();
    MetadataValues stored;
    stored.title = "Harbour";
    CachedEncoding entry;
    entry.settings = std::make_shared<const ProcessParams>(settings);
    entry.geometry = geometry(*item, settings);
    entry.sourceURL = item->volatileURL()->tmpURL();
    entry.metadataValues = stored;

    Scenario now{settings, *item, stored, entry.sourceURL};
    GetParam().change(now);
    EXPECT_EQ(entry.isValid(now.source, now.settings, now.values, geometry(now.item, now.settings)), GetParam().hits);
}

INSTANTIATE_TEST_SUITE_P(
    EncodeCache, Validity,
    ::testing::Values(
        ValidityCase{"unchanged", [](Scenario&) {}, true},
        ValidityCase{"renameChanged",
                     [](Scenario& s) {
                         // A new output name leaves the encoded bytes as they are, so the rename
                         // section must not count in the comparison of settings.
                         s.settings.rename.enabled = true;
                         s.settings.rename.setText("{{original}}-web");
                     },
                     true},
        ValidityCase{"qualityChanged", [](Scenario& s) { s.settings.compression.quality = 0.9; }, false},
        ValidityCase{"handCrop", [](Scenario& s) { s.item.setCropOverride(CropOverride{Rect(0, 0, 0.5, 0.5), 1}); },
                     false},
        ValidityCase{"replacedWorkingCopy", [](Scenario& s) { s.source = s.source.parent_path() / "other.jpg"; },
                     false},
        ValidityCase{"otherValues", [](Scenario& s) { s.values->title = "Quay"; }, false},
        ValidityCase{"noValuesGiven", [](Scenario& s) {
                         // Values left out are not compared, while a different title misses.
                         // Lookups without values, as in many tests below, rely on this.
                         s.values.reset();
                     },
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EncodeCacheTest, AHandStraighteningAfterTheStoreMisses) {
    EncodeCache cache(1000);
    auto item = newItem();
    // Set before encoding() is called, so that the stored geometry already includes this section.
    // The later miss then comes from the override on the item alone.
    settings.rotate.enabled = true;
    settings.rotate.automatic = false;
    cache.storeEncoding(encoding(*item), *item, settings, {});
    ASSERT_TRUE(cache.cachedEncoding(*item, settings));
    item->setStraightenOverride(3.0);
    EXPECT_FALSE(cache.cachedEncoding(*item, settings));
    EXPECT_EQ(cache.count(), 1u) << "a stale entry stays in place";
}

// ---- lookups

TEST_F(EncodeCacheTest, EveryHitStampsTheEntryAnew) {
    EncodeCache cache(1000);
    auto item = newItem();
    MetadataValues values;
    cache.storeEncoding(encoding(*item, 12), *item, settings, values);
    auto first = cache.cachedEncoding(*item, settings, values);
    ASSERT_TRUE(first);
    const auto firstUse = cache.lastUse(item->id());
    ASSERT_TRUE(cache.cachedEncoding(*item, settings, values));
    // The comparison is strict, so two hits in direct succession need different stamps.
    EXPECT_GT(cache.lastUse(item->id()), firstUse);

    // The hit hands back the bytes and a transparent stand-in of the encoded size.
    EXPECT_EQ(first->data, Bytes(12, 7));
    EXPECT_EQ(first->image.size(), (PixelSize{30, 20}));
    // The stored picture was opaque red at this point. Zeros show that its pixels were let go and
    // only the size was kept.
    EXPECT_EQ(Pixels(first->image).at(3, 3), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(first->geometry, geometry(*item, settings));
    EXPECT_EQ(cache.cachedData(*item, settings), Bytes(12, 7));
}

// A default-constructed image has no pixels to take a size from. The store must accept it as 0 ×
// 0, and the entry must still hit.
TEST_F(EncodeCacheTest, AnEmptyPictureStoresAZeroSizedStandIn) {
    EncodeCache cache(1000);
    auto item = newItem();
    EncodedImage encoded = encoding(*item);
    encoded.image = Image();
    cache.storeEncoding(encoded, *item, settings, {});
    auto hit = cache.cachedEncoding(*item, settings);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->image.size(), (PixelSize{0, 0}));
}

// ---- budget

TEST_F(EncodeCacheTest, AnEncodingLargerThanTheBudgetIsNotKept) {
    EncodeCache cache(1000);
    auto item = newItem();
    cache.storeEncoding(encoding(*item, 400), *item, settings, {});
    EXPECT_EQ(cache.cachedBytes(), 400);
    // One byte over the limit. The item's earlier 400-byte entry goes too, so the count falls to
    // zero instead of leaving the older encoding behind.
    cache.storeEncoding(encoding(*item, 1001), *item, settings, {});
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.cachedBytes(), 0);
    EXPECT_FALSE(cache.cachedEncoding(*item, settings));
}

// Passing the limit trims to 900 bytes, not just back to 1000. Here 3 × 300 + 200 = 1100, and
// dropping one entry of 300 gives 800, so the trim stops there.
TEST_F(EncodeCacheTest, TheTrimDropsTheLeastRecentlyUsedDownToNinetyPerCent) {
    EncodeCache cache(1000);
    auto a = newItem(), b = newItem(), c = newItem(), d = newItem();
    cache.storeEncoding(encoding(*a, 300), *a, settings, {});
    cache.storeEncoding(encoding(*b, 300), *b, settings, {});
    cache.storeEncoding(encoding(*c, 300), *c, settings, {});
    cache.storeEncoding(encoding(*d, 200), *d, settings, {}); // 1100: over the budget
    EXPECT_FALSE(cache.lastUse(a->id())) << "the oldest goes first";
    EXPECT_TRUE(cache.lastUse(b->id())) << "800 is already below 900";
    EXPECT_TRUE(cache.lastUse(c->id()));
    EXPECT_TRUE(cache.lastUse(d->id()));
    EXPECT_EQ(cache.cachedBytes(), 800);
}

TEST_F(EncodeCacheTest, ARecentlyUsedEntrySurvivesTheTrimAndTheStoredOneAlwaysStays) {
    EncodeCache cache(1000);
    auto a = newItem(), b = newItem(), c = newItem();
    cache.storeEncoding(encoding(*a, 300), *a, settings, {});
    cache.storeEncoding(encoding(*b, 300), *b, settings, {});
    ASSERT_TRUE(cache.cachedData(*a, settings)); // a is now newer than b
    // The total reaches 300 + 300 + 950 = 1550. Even without a and b, 950 bytes remain, above the
    // target of 900 but within the limit of 1000, and the entry just stored is exempt from the
    // trim.
    cache.storeEncoding(encoding(*c, 950), *c, settings, {});
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_TRUE(cache.lastUse(c->id())) << "the entry just stored stays above the target";
    EXPECT_EQ(cache.cachedBytes(), 950);
}

TEST_F(EncodeCacheTest, RetainingNoItemsEmptiesTheCache) {
    EncodeCache cache(1000);
    auto a = newItem(), b = newItem();
    cache.storeEncoding(encoding(*a, 100), *a, settings, {});
    cache.storeEncoding(encoding(*b, 100), *b, settings, {});
    cache.retainEncodings({a}, settings);
    EXPECT_TRUE(cache.lastUse(a->id()));
    EXPECT_FALSE(cache.lastUse(b->id()));
    EXPECT_EQ(cache.cachedBytes(), 100);
    ProcessParams other = settings;
    other.compression.quality = 0.1;
    // Being listed is not enough: the entry must also match the settings passed in, and this one
    // was stored at another quality.
    cache.retainEncodings({a}, other);
    EXPECT_EQ(cache.count(), 0u);
    cache.retainEncodings({}, settings);
    EXPECT_EQ(cache.cachedBytes(), 0);
}

// Invalidation goes by the names in the settings stored with each entry, in the effect and in the
// border alike. The entries of 20 and 30 bytes go, those of 10 and 40 stay.
TEST_F(EncodeCacheTest, AnEditedEffectDropsTheEncodingsThatNameIt) {
    EncodeCache cache(1000);
    auto plain = newItem(), withEffect = newItem(), withBorder = newItem(), withOther = newItem();
    ProcessParams effectOff = settings;
    effectOff.effects.effect = EffectChoice("grain"); // off, but named
    ProcessParams border = settings;
    border.border.enabled = true;
    border.border.border = EffectChoice("grain");
    ProcessParams other = settings;
    other.effects.enabled = true;
    other.effects.effect = EffectChoice("sepia");
    cache.storeEncoding(encoding(*plain, 10), *plain, settings, {});
    cache.storeEncoding(encoding(*withEffect, 20), *withEffect, effectOff, {});
    cache.storeEncoding(encoding(*withBorder, 30), *withBorder, border, {});
    cache.storeEncoding(encoding(*withOther, 40), *withOther, other, {});
    cache.invalidateEncodings({"grain"});
    EXPECT_TRUE(cache.lastUse(plain->id()));
    EXPECT_FALSE(cache.lastUse(withEffect->id()));
    EXPECT_FALSE(cache.lastUse(withBorder->id()));
    EXPECT_TRUE(cache.lastUse(withOther->id()));
    EXPECT_EQ(cache.cachedBytes(), 50);
}

// A change of packs gives no names to compare, so naming an effect or a border is enough to be
// dropped, even one that resolves to nothing yet.
TEST_F(EncodeCacheTest, AChangeOfEffectPacksDropsEveryEncodingWithAnEffect) {
    auto plain = newItem(), withEffect = newItem(), withBorder = newItem();
    ProcessParams effect = settings;
    effect.effects.effect = EffectChoice("not-loaded-yet"); // may resolve once a pack arrives
    ProcessParams border = settings;
    border.border.border = EffectChoice("frame");
    ProcessedImageEncoder::storeEncoding(encoding(*plain), *plain, settings, {});
    ProcessedImageEncoder::storeEncoding(encoding(*withEffect), *withEffect, effect, {});
    ProcessedImageEncoder::storeEncoding(encoding(*withBorder), *withBorder, border, {});
    const auto before = outputSizeGeneration();
    effectPacksChanged();
    EXPECT_GT(outputSizeGeneration(), before);
    EXPECT_TRUE(ProcessedImageEncoder::cachedData(*plain, settings));
    EXPECT_FALSE(ProcessedImageEncoder::cache().lastUse(withEffect->id()));
    EXPECT_FALSE(ProcessedImageEncoder::cache().lastUse(withBorder->id()));
    // Empties the shared cache, so that no later test finds these entries.
    ProcessedImageEncoder::retainEncodings({}, settings);
}

// The generation moves by exactly one although this test stores nothing that names the effect.
TEST(EncodeCache, TheSharedInvalidationAdvancesTheOutputSizeGeneration) {
    const auto before = outputSizeGeneration();
    ProcessedImageEncoder::invalidateEncodings("grain");
    EXPECT_EQ(outputSizeGeneration(), before + 1);
}

struct BudgetCase {
    const char* name;
    std::uint64_t memory;
    std::int64_t budget;
};

class Budget : public ::testing::TestWithParam<BudgetCase> {};

// The budget is memory / 16, held between 256 and 1024 MiB: 8 GiB gives 512 MiB, while 1 TiB would
// give 64 GiB and is cut to 1024 MiB. Unknown memory, passed as 0, gets the lower bound.
TEST_P(Budget, IsASixteenthOfMemoryWithinBounds) {
    EXPECT_EQ(EncodeCache::byteLimit(GetParam().memory), GetParam().budget);
}

constexpr std::uint64_t GiB = 1ULL << 30;
constexpr std::int64_t MiB = 1LL << 20;

INSTANTIATE_TEST_SUITE_P(EncodeCache, Budget,
                         ::testing::Values(BudgetCase{"unknown", 0, 256 * MiB}, BudgetCase{"4GiB", 4 * GiB, 256 * MiB},
                                           BudgetCase{"8GiB", 8 * GiB, 512 * MiB},
                                           BudgetCase{"16GiB", 16 * GiB, 1024 * MiB},
                                           BudgetCase{"1TiB", 1024 * GiB, 1024 * MiB}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pluff
