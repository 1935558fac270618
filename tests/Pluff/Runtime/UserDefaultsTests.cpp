/*
 * Tests typed reading and writing of settings over QSettings, with a signal for real changes, and
 * the interface preferences built on top. Each test makes its own settings file in a scratch
 * folder. Many write straight to the QSettings underneath, or open a second one on the same file,
 * to tell what is stored from what is read back. Values may come back typed or as text, so the
 * tables of cases try both forms, along with values that must fall back to a default.
 */
#include "Pluff/Runtime/InterfacePreferences.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pluff {
namespace {

// Bundles what each test needs, in an order that matters: `settings` takes its path from `dir`,
// and `defaults` is built on `settings`. The QSettings is shared, so a test can get at the stored
// values without going through UserDefaults.
struct Defaults {
    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    UserDefaults defaults{settings};
    Defaults() { test::coreApp(); }
};

TEST(UserDefaults, SignalsEveryChangeOnceAndNothingForTheSameValue) {
    Defaults d;
    // The count goes to 1 with the first true, stays there for the repeats, and reaches 2 with
    // false and 3 with the first remove. The second remove and the key never written find nothing
    // to take away.
    QSignalSpy spy(&d.defaults, &UserDefaults::changed);
    d.defaults.setValue("confettiEnabledKey", true);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "confettiEnabledKey");
    d.defaults.setValue("confettiEnabledKey", true);
    d.defaults.setValue("confettiEnabledKey", "true"); // the same value once stored
    EXPECT_EQ(spy.count(), 1);
    d.defaults.setValue("confettiEnabledKey", false);
    EXPECT_EQ(spy.count(), 2);
    d.defaults.remove("confettiEnabledKey");
    d.defaults.remove("confettiEnabledKey");
    d.defaults.remove("neverWritten");
    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(d.settings->contains("confettiEnabledKey"));
}

TEST(UserDefaults, ALongerListOfTextsIsAChange) {
    Defaults d;
    d.defaults.setValue("favoriteEffectIds", QStringList{"C"});
    // Both lists begin with "C". Were they taken for the same value, the write would be skipped
    // and the longer list lost.
    d.defaults.setValue("favoriteEffectIds", QStringList{"C", "A"});
    d.defaults.setValue("favoriteEffectIds", QStringList{"C", "A", "B"});
    EXPECT_EQ(d.defaults.value("favoriteEffectIds").toStringList(), (QStringList{"C", "A", "B"}));
    // Attached only now, so it counts the repeated write and not the three changes before it.
    QSignalSpy spy(&d.defaults, &UserDefaults::changed);
    d.defaults.setValue("favoriteEffectIds", QStringList{"C", "A", "B"});
    EXPECT_EQ(spy.count(), 0);
}

TEST(UserDefaults, WritesSurviveInTheSettingsFile) {
    Defaults d;
    d.defaults.setValue("launchCountKey", 3);
    d.settings->sync();
    QSettings again(d.settings->fileName(), QSettings::NativeFormat);
    EXPECT_EQ(again.value("launchCountKey").toInt(), 3);
    // The native format hands the number back as text.
    UserDefaults reread(std::make_shared<QSettings>(d.settings->fileName(), QSettings::NativeFormat));
    EXPECT_EQ(reread.integerValue("launchCountKey"), 3);
    // A missing key gives no value rather than 0, so a caller can tell it from a stored zero.
    EXPECT_EQ(reread.integerValue("missing"), std::nullopt);
}

struct TruthCase {
    const char* name;
    // An invalid QVariant means that the key isn't written at all.
    QVariant stored;
    std::optional<bool> read;
};
class StoredTruth : public ::testing::TestWithParam<TruthCase> {};

TEST_P(StoredTruth, ReadsTypedAndTextForms) {
    Defaults d;
    // Goes past UserDefaults so that the value is stored exactly in the form the case gives.
    if (GetParam().stored.isValid()) d.settings->setValue("key", GetParam().stored);
    EXPECT_EQ(d.defaults.truthValue("key"), GetParam().read);
}

// Only a bool or its text is read as a truth value. The number 1 and "yes" give nothing, the same
// as an absent key.
INSTANTIATE_TEST_SUITE_P(UserDefaults, StoredTruth,
                         ::testing::Values(TruthCase{"absent", QVariant(), std::nullopt},
                                           TruthCase{"typed_true", QVariant(true), true},
                                           TruthCase{"text_false", QVariant("false"), false},
                                           TruthCase{"number", QVariant(1), std::nullopt},
                                           TruthCase{"other_text", QVariant("yes"), std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// A declared setting reads the same through UserDefaults and through another QSettings on the same
// file, whether it was written typed or as the text the native format keeps; what neither form can
// read gives the declaration's fallback.
struct DeclaredCase {
    const char* name;
    QVariant stored;
    // Expected from the key whose fallback is true; `number` below is expected from the key whose
    // fallback is 7.
    bool truth;
    long long number;
};
class DeclaredSetting : public ::testing::TestWithParam<DeclaredCase> {};

TEST_P(DeclaredSetting, EveryReaderSeesTheStoredValueOrTheFallback) {
    constexpr SettingKey<bool> on{"declaredOnKey", true};
    constexpr SettingKey<long long> count{"declaredCountKey", 7};
    Defaults d;
    // The same value goes under both keys, so a row that suits one type also shows the other
    // falling back.
    if (GetParam().stored.isValid()) {
        d.settings->setValue(on.name, GetParam().stored);
        d.settings->setValue(count.name, GetParam().stored);
    }
    d.settings->sync();
    // A separate reader on the same file, read through the free function, must agree with
    // UserDefaults on both keys.
    const QSettings other(d.settings->fileName(), QSettings::NativeFormat);
    EXPECT_EQ(d.defaults.read(on), GetParam().truth);
    EXPECT_EQ(readSetting(other, on), GetParam().truth);
    EXPECT_EQ(d.defaults.read(count), GetParam().number);
    EXPECT_EQ(readSetting(other, count), GetParam().number);
}

// A stored false gives the count 7, not 0, and -3 gives the truth value true only because that is
// the fallback. Spaces around a number are accepted: " 42 " reads as 42.
INSTANTIATE_TEST_SUITE_P(UserDefaults, DeclaredSetting,
                         ::testing::Values(DeclaredCase{"absent", QVariant(), true, 7},
                                           DeclaredCase{"typed_false", QVariant(false), false, 7},
                                           DeclaredCase{"text_false", QVariant("false"), false, 7},
                                           DeclaredCase{"typed_number", QVariant(qint64(-3)), true, -3},
                                           DeclaredCase{"text_number", QVariant(" 42 "), true, 42},
                                           DeclaredCase{"other_text", QVariant("yes"), true, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UserDefaults, ADeclaredSettingWrittenThroughOneReaderIsSeenByAnother) {
    constexpr SettingKey<bool> on{"declaredOnKey", true};
    constexpr SettingKey<long long> count{"declaredCountKey", 0};
    Defaults d;
    QSignalSpy spy(&d.defaults, &UserDefaults::changed);
    // Counts as a change although nothing was stored before. The fallback is true, so reading
    // false later proves that the value was written.
    d.defaults.write(on, false);
    d.defaults.write(count, 5);
    d.defaults.write(on, false); // unchanged: no signal
    ASSERT_EQ(spy.count(), 2);
    // A declared key compares directly with the name the signal carries.
    EXPECT_TRUE(spy.at(0).at(0).toString() == on);
    EXPECT_TRUE(spy.at(1).at(0).toString() == count);
    d.settings->sync();
    const QSettings other(d.settings->fileName(), QSettings::NativeFormat);
    EXPECT_FALSE(readSetting(other, on));
    EXPECT_EQ(readSetting(other, count), 5);
    EXPECT_EQ(other.value("declaredOnKey").toString(), "false") << "kept under the declared key";
}

struct PreferenceCase {
    const char* name;
    // Each row stores one preference at most, so the other column shows that preference's default.
    const char* key;
    QVariant stored;
    InterfaceTheme theme;
    ImageListStyle style;
};
class StoredPreferences : public ::testing::TestWithParam<PreferenceCase> {};

TEST_P(StoredPreferences, ReadTheirTextsAndFallBackToTheDefault) {
    Defaults d;
    if (GetParam().stored.isValid()) d.settings->setValue(GetParam().key, GetParam().stored);
    EXPECT_EQ(storedInterfaceTheme(d.defaults), GetParam().theme);
    EXPECT_EQ(storedImageListStyle(d.defaults), GetParam().style);
}

// Texts must match exactly: "Dark" and "List" give the defaults, and so does a number under the
// theme key.
INSTANTIATE_TEST_SUITE_P(
    InterfacePreferences, StoredPreferences,
    ::testing::Values(
        PreferenceCase{"fresh", "", QVariant(), InterfaceTheme::automatic, ImageListStyle::grid},
        PreferenceCase{"dark", interfaceThemeKey, "dark", InterfaceTheme::dark, ImageListStyle::grid},
        PreferenceCase{"light", interfaceThemeKey, "light", InterfaceTheme::light, ImageListStyle::grid},
        PreferenceCase{"auto", interfaceThemeKey, "auto", InterfaceTheme::automatic, ImageListStyle::grid},
        PreferenceCase{"capitalised_theme", interfaceThemeKey, "Dark", InterfaceTheme::automatic,
                       ImageListStyle::grid},
        PreferenceCase{"number_theme", interfaceThemeKey, 1, InterfaceTheme::automatic, ImageListStyle::grid},
        PreferenceCase{"list", imageListStyleKey, "list", InterfaceTheme::automatic, ImageListStyle::list},
        PreferenceCase{"capitalised_style", imageListStyleKey, "List", InterfaceTheme::automatic,
                       ImageListStyle::grid}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InterfacePreferences, StoreTheirTextsThroughTheDefaults) {
    Defaults d;
    QSignalSpy spy(&d.defaults, &UserDefaults::changed);
    // Automatic is what an empty store reads as anyway, yet it is still written as "auto" and
    // signalled, which makes two signals with the list style.
    storeInterfaceTheme(d.defaults, InterfaceTheme::automatic);
    storeImageListStyle(d.defaults, ImageListStyle::list);
    EXPECT_EQ(d.settings->value(interfaceThemeKey).toString(), "auto");
    EXPECT_EQ(d.settings->value(imageListStyleKey).toString(), "list");
    EXPECT_EQ(spy.count(), 2);
    // Every listed value must survive the trip to its text and back, so a value added to these
    // lists is checked here as well.
    for (auto theme : allInterfaceThemes) EXPECT_EQ(interfaceThemeFromRaw(rawValue(theme)), theme);
    for (auto style : allImageListStyles) EXPECT_EQ(imageListStyleFromRaw(rawValue(style)), style);
}

} // namespace
} // namespace pluff
