// The desktop entry the installation puts in place: how the desktop starts Pluff and what it
// hands to it.

#include "tests/Support/TestSupport.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The keys of the entry's one group (the format is not QSettings' INI: ";" separates list items).
QMap<QString, QString> entryKeys(const std::string& text) {
    QMap<QString, QString> keys;
    for (const QString& line : QString::fromStdString(text).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && !line.startsWith('#') && !line.startsWith('[')) keys[line.left(equals)] = line.mid(equals + 1);
    }
    return keys;
}

TEST(DesktopEntry, StartsPluffWithFilesAndLinksOfItsScheme) {
    const std::string text = pluff::test::readFile(PLUFF_DESKTOP_DIR "/com.orvanesoftware.Pluff.desktop");
    ASSERT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    const auto keys = entryKeys(text);
    EXPECT_EQ(keys["Exec"], "pluff %U");
    EXPECT_EQ(keys["Icon"], "com.orvanesoftware.Pluff");
    EXPECT_EQ(keys["Type"], "Application");
    const QStringList types = keys["MimeType"].split(';', Qt::SkipEmptyParts);
    for (const char* type : {"image/jpeg", "image/png", "image/webp", "image/avif", "image/heic", "image/jxl",
                             "application/x-pluff-recipe", "application/x-pluff-effect-pack",
                             "x-scheme-handler/zorizuze"})
        EXPECT_TRUE(types.contains(type)) << type;

    // Packs are known by their exact extension, recipes by theirs in any case (as the program
    // sorts opened files).
    const std::string mime = pluff::test::readFile(PLUFF_DESKTOP_DIR "/com.orvanesoftware.Pluff.xml");
    EXPECT_NE(mime.find("<glob pattern=\"*.pluffEffectPack\" case-sensitive=\"true\"/>"), std::string::npos);
    EXPECT_NE(mime.find("<glob pattern=\"*.pluffrecipe\"/>"), std::string::npos);
}

} // namespace
