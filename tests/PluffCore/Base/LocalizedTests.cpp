/*
 * Checks the lookup of interface texts, where the English text is the key and comes back if there
 * is no usable translation. The installed table outlives a single call, so the fixture empties it
 * after each test. A failed load leaves it as it was.
 */
#include "PluffCore/Base/Localized.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace pluff;

namespace {

class LocalizedStrings : public ::testing::Test {
protected:
    void TearDown() override { setLocalizedStrings({}); }
};

TEST_F(LocalizedStrings, EnglishKeyComesBackWithoutATranslation) {
    EXPECT_EQ(localized("Custom"), "Custom");
    setLocalizedStrings({{"Custom", "Benutzerdefiniert"}, {"Empty", ""}});
    EXPECT_EQ(localized("Custom"), "Benutzerdefiniert");
    EXPECT_EQ(localized("Web"), "Web");
    EXPECT_EQ(localized("Empty"), "Empty") << "an empty translation falls back to English";
    setLocalizedStrings({});
    EXPECT_EQ(localized("Custom"), "Custom");
}

TEST_F(LocalizedStrings, TablesLoadFromJsonFiles) {
    test::ScratchDir dir;
    test::writeFile(dir / "de.json", R"({"Low": "Niedrig", "High": 3})");
    ASSERT_TRUE(loadLocalizedStrings(dir / "de.json"));
    EXPECT_EQ(localized("Low"), "Niedrig");
    EXPECT_EQ(localized("High"), "High") << "a value that is not a text is skipped";

    test::writeFile(dir / "bad.json", "[1, 2");
    EXPECT_FALSE(loadLocalizedStrings(dir / "bad.json"));
    EXPECT_FALSE(loadLocalizedStrings(dir / "missing.json"));
    EXPECT_EQ(localized("Low"), "Niedrig") << "a bad file keeps the installed table";
    // This is valid JSON, but a table must be an object; parsing throws, whereas
    // loadLocalizedStrings() reports failure with false.
    EXPECT_THROW(parseStringTable("[]"), Error);
}

} // namespace
