/*
 * Checks how the inspector's section order and its set of hidden sections are read, changed and
 * stored. Both are kept as comma-separated ids, and reading has to cope with empty pieces, unknown
 * words and repeats. The stored order is first merged with the default one, and visible then
 * filters the merged list by the hidden set and by the available packs. Only the hidden-set test
 * touches a settings store; the others work on plain values.
 */
#include "Pluff/Inspector/SectionLayout.h"

#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

QStringList ids(std::initializer_list<const char*> list) {
    QStringList result;
    for (const char* id : list) result.append(QString::fromLatin1(id));
    return result;
}

struct OrderCase {
    const char* name;
    const char* stored;
    QStringList expected;
};

class SectionOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(SectionOrder, MergesTheStoredOrderWithTheDefault) {
    EXPECT_EQ(SectionLayout::order(QString::fromLatin1(GetParam().stored)), GetParam().expected);
}

// Stored ids keep their order relative to each other, and the ids missing from the text are filled
// in from the default order. With "crop,compress", location, rename and resize stay ahead of crop,
// compress follows crop directly, and rotate and the rest come after. Texts that agree with one of
// the two legacy orders give the default instead: "rotate,crop" does not put rotate first, because
// that is how the longer legacy_one list has them.
INSTANTIATE_TEST_SUITE_P(
    SectionLayout, SectionOrder,
    testing::Values(
        OrderCase{"empty", "", SectionLayout::defaultOrder()},
        OrderCase{"crop_then_compress", "crop,compress",
                  ids({"location", "rename", "resize", "crop", "compress", "rotate", "effects", "borders", "redact",
                       "watermark", "adjustments", "privacy"})},
        OrderCase{"privacy_then_compress", "privacy,compress",
                  ids({"location", "rename", "resize", "crop", "rotate", "effects", "borders", "redact", "watermark",
                       "adjustments", "privacy", "compress"})},
        OrderCase{"effects_compress_location", "effects,compress,location",
                  ids({"rename", "resize", "crop", "rotate", "effects", "compress", "location", "borders", "redact",
                       "watermark", "adjustments", "privacy"})},
        OrderCase{"legacy_one_without_alttext",
                  "compress,location,rotate,crop,resize,adjustments,effects,borders,watermark,redact,privacy,rename",
                  SectionLayout::defaultOrder()},
        OrderCase{"rotate_then_crop_follows_legacy_one", "rotate,crop", SectionLayout::defaultOrder()},
        OrderCase{"crop_then_rotate_follows_legacy_two", "crop,rotate", SectionLayout::defaultOrder()},
        OrderCase{"legacy_two_whole",
                  "compress,location,rename,resize,crop,rotate,adjustments,effects,borders,watermark,redact,privacy",
                  SectionLayout::defaultOrder()},
        OrderCase{"empty_piece_and_foreign_word", "compress,,alttext,location", SectionLayout::defaultOrder()},
        OrderCase{"repeated_id_read_once", "privacy,compress,privacy",
                  ids({"location", "rename", "resize", "crop", "rotate", "effects", "borders", "redact", "watermark",
                       "adjustments", "privacy", "compress"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SectionLayout, MovesLandAfterTheTargetGoingDownAndBeforeItGoingUp) {
    const QStringList order = SectionLayout::defaultOrder();
    // Resize sits at index 3 and rotate at index 5, so the move goes down and resize ends just
    // behind rotate. Landing before the target would leave no way to reach the last place.
    const auto down = SectionLayout::moved(order, "resize", "rotate");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->mid(0, 7), ids({"compress", "location", "rename", "crop", "rotate", "resize", "effects"}));
    const auto back = SectionLayout::moved(*down, "resize", "crop");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, order) << "dragged back onto crop it lands just before crop";
    // No result means there is nothing to store: the source is its own target, or the target is
    // not in the order.
    EXPECT_FALSE(SectionLayout::moved(order, "crop", "crop"));
    EXPECT_FALSE(SectionLayout::moved(order, "crop", "alttext"));
}

TEST(SectionLayout, VisibleSectionsLeaveOutHiddenOnesAndPacklessEffects) {
    const QSet<QString> hidden{"crop", "compress", "adjustments"};
    // The two flags stand for enabled effect packs and enabled border packs: false drops effects,
    // true keeps borders.
    const QStringList shown = SectionLayout::visible(SectionLayout::defaultOrder(), hidden, false, true);
    EXPECT_EQ(shown, ids({"compress", "location", "rename", "resize", "rotate", "borders", "redact", "watermark",
                          "privacy"}))
        << "compress can never be hidden; effects needs an enabled effect pack";
}

TEST(SectionLayout, HiddenSetsAreStoredSortedAndNeverHoldTheFixedSections) {
    test::ScratchDir dir;
    // The ini file lies in the scratch directory, so the test starts without a stored hidden set
    // and leaves the user's own settings alone.
    UserDefaults defaults(
        std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()), QSettings::IniFormat));
    const QString key = QString::fromLatin1(SectionLayout::hiddenKey);
    EXPECT_TRUE(SectionLayout::setHidden(defaults, "watermark", true));
    EXPECT_TRUE(SectionLayout::setHidden(defaults, "crop", true));
    EXPECT_EQ(defaults.value(key).toString(), QStringLiteral("crop,watermark"));
    // The return value tells whether the set changed, so a refused section and a repeated request
    // both give false.
    for (const char* fixed : {"compress", "location", "rename"}) EXPECT_FALSE(SectionLayout::setHidden(defaults, fixed, true));
    EXPECT_FALSE(SectionLayout::setHidden(defaults, "crop", true)) << "already hidden";
    EXPECT_TRUE(SectionLayout::setHidden(defaults, "crop", false));
    EXPECT_EQ(defaults.value(key).toString(), QStringLiteral("watermark"));
    EXPECT_EQ(SectionLayout::hidden(",watermark,,crop"), (QSet<QString>{"watermark", "crop"}));
}

} // namespace
} // namespace pluff
