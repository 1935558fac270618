/*
 * Checks the file helpers, the log output and the trimming of user text. The file cases work in
 * scratch folders and cover captions, format names and what happens when a file is missing. The
 * logging cases look at the text sent to standard error and at the fields prepared for the
 * journal, without needing a journal to write to. The last case compares two trimming functions
 * character by character.
 */
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/Logging.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Naming/NamingText.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

TEST(FileHelpers, ExistingDirectoryFollowsLinksAndRefusesWebUrls) {
    test::ScratchDir dir;
    test::writeFile(dir / "file.jpg", "x");
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "link");
    EXPECT_TRUE(isExistingDirectory(QUrl::fromLocalFile(QString::fromStdString((dir / "folder").string()))));
    EXPECT_TRUE(isExistingDirectory(QUrl::fromLocalFile(QString::fromStdString((dir / "link").string()))));
    EXPECT_FALSE(isExistingDirectory(QUrl::fromLocalFile(QString::fromStdString((dir / "file.jpg").string()))));
    EXPECT_FALSE(isExistingDirectory(QUrl::fromLocalFile(QString::fromStdString((dir / "missing").string()))));
    EXPECT_FALSE(isExistingDirectory(QUrl(QStringLiteral("https://example.org/"))));
    // The path part of this web address names a folder that does exist on disk. A check that
    // looked at the path and ignored the scheme would wrongly accept it.
    EXPECT_FALSE(isExistingDirectory(QUrl(QStringLiteral("https://example.org") +
                                          QString::fromStdString(dir.path().string()))));
}

struct FormatCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    const char* file;
    const char* format;
};
class ImageFormatName : public ::testing::TestWithParam<FormatCase> {};
TEST_P(ImageFormatName, NamesTheFormat) {
    test::ScratchDir dir;
    // The content is no image at all, so the name can only come from the extension. The file still
    // has to exist, as a deleted one has no format.
    test::writeFile(dir / GetParam().file, "not really an image");
    EXPECT_EQ(imageFormatName(dir / GetParam().file).toStdString(), GetParam().format);
}
INSTANTIATE_TEST_SUITE_P(FileHelpers, ImageFormatName,
    ::testing::Values(FormatCase{"jpeg", "a.jpeg", "JPEG"}, FormatCase{"upper_case_jpg", "a.JPG", "JPEG"},
                      FormatCase{"png", "a.png", "PNG"}, FormatCase{"gif", "a.gif", "GIF"},
                      FormatCase{"tiff_has_no_name", "a.tiff", "TIFF"}, FormatCase{"canon_raw", "a.CR2", "RAW"},
                      FormatCase{"dng_raw", "a.dng", "RAW"}, FormatCase{"nikon_raw", "a.nef", "RAW"},
                      FormatCase{"webp", "a.webp", "WEBP"}, FormatCase{"no_extension", "noext", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileHelpers, DeletedFilesHaveNoFormatOrSize) {
    test::ScratchDir dir;
    test::writeFile(dir / "a.jpg", std::string(1536, 'x'));
    // 1536 bytes is 1.536 KB counted in thousands and 1.5 KB in units of 1024. Both round to 2.
    EXPECT_EQ(fileSizeDescription(dir / "a.jpg").toStdString(), "2 KB");
    EXPECT_EQ(fileAttributes(dir / "a.jpg").size, 1536);
    fs::remove(dir / "a.jpg");
    EXPECT_EQ(imageFormatName(dir / "a.jpg").toStdString(), "");
    EXPECT_EQ(fileSizeDescription(dir / "a.jpg").toStdString(), "No file");
    // The captions above turn a missing file into text, but the attributes throw. ADD_FAILURE
    // catches the case where the call returns normally, which would otherwise pass unnoticed.
    try {
        fileAttributes(dir / "a.jpg");
        ADD_FAILURE() << "no error for a missing file";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "fileNotFound");
        EXPECT_EQ(e.message(), "The file “a.jpg” couldn’t be opened because there is no such file.");
    }
}

TEST(FileHelpers, PixelSizeCaption) {
    EXPECT_EQ(pixelSizeDescription(PixelSize{4000, 3000}).toStdString(), "4000 x 3000");
    // Fractions are cut off, not rounded: 2000.9 becomes 2000.
    EXPECT_EQ(pixelSizeDescription(Size{2000.9, 1500.2}).toStdString(), "2000 x 1500");
}

TEST(FileHelpers, EffectPacksFolderIsMadeOnAccess) {
    test::ScratchDir data;
    // Points the data folder at the scratch directory, so the call creates its folders there and
    // not in the user's own data.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    fs::path packs = effectPacksDirectory();
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(packs, data.path() / "Pluff" / "Effect Packs");
    EXPECT_TRUE(fs::is_directory(packs));
}

TEST(Logging, FallsBackToStandardError) {
    // With a journal present the messages would go there, and nothing would arrive on standard
    // error to check.
    if (journalAvailable()) GTEST_SKIP() << "this machine has a journal";
    installAppLogSink();
    ::testing::internal::CaptureStderr();
    appLogger("Export").error("Could not write “a.jpg”.");
    std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("[Export]"), std::string::npos) << output;
    EXPECT_NE(output.find("Could not write “a.jpg”."), std::string::npos) << output;
}

struct JournalCase {
    const char* name;
    LogLevel level;
    const char* priority;
};
class JournalEntry : public ::testing::TestWithParam<JournalCase> {};
TEST_P(JournalEntry, CarriesTheMessageItsPriorityAndCategory) {
    // A message with a format directive, a new line and a zero byte goes as it is.
    const std::string message = std::string("100% of “a.jpg”\nsecond line ") + '\0' + " end";
    const auto fields = journalFields(GetParam().level, "com.example.Pluff", "Watched Folders", message);
    // Compared as a list, so the order of the fields counts as well as their content.
    EXPECT_EQ(fields, (std::vector<std::string>{"MESSAGE=" + message, std::string("PRIORITY=") + GetParam().priority,
                                                "SYSLOG_IDENTIFIER=pluff", "PLUFF_SUBSYSTEM=com.example.Pluff",
                                                "PLUFF_CATEGORY=Watched Folders"}));
}
// The priorities are syslog's, where a lower number is more severe: 7 is debug, 3 an error and 2
// critical, which is what a fault maps to.
INSTANTIATE_TEST_SUITE_P(Logging, JournalEntry,
                         ::testing::Values(JournalCase{"debug", LogLevel::debug, "7"},
                                           JournalCase{"info", LogLevel::info, "6"},
                                           JournalCase{"notice", LogLevel::notice, "5"},
                                           JournalCase{"error", LogLevel::error, "3"},
                                           JournalCase{"fault", LogLevel::fault, "2"}),
                         [](const auto& info) { return std::string(info.param.name); });

// User text is trimmed by one rule: naming::trimmed in the engine, QString::trimmed in windows.
// Both must remove the same characters (a name ending in U+00A0 must not be trimmed by one and
// kept by the other).
TEST(UserTextTrimming, EngineAndWindowsTrimTheSameCharacters) {
    // Goes through every code point except zero and the surrogates, 1,112,063 in all, so no list
    // of blank characters has to be kept in step here.
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        // Surrogates are halves of UTF-16 pairs and have no valid UTF-8 form of their own.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const QString one = QString::fromUcs4(&c, 1);
        const std::string utf8 = "a" + one.toStdString() + "b";
        const std::string padded = one.toStdString() + "x" + one.toStdString();
        const bool qtTrims = (QStringLiteral("x") + one).trimmed() == QStringLiteral("x");
        const bool ourTrims = naming::trimmed(padded) == "x";
        // ASSERT stops at the first difference. With EXPECT, a broken rule could print a message
        // for each of a million characters.
        ASSERT_EQ(qtTrims, ourTrims) << "U+" << std::hex << std::uint32_t(c);
        ASSERT_EQ(naming::trimmed(utf8), utf8) << "inner characters stay: U+" << std::hex << std::uint32_t(c);
    }
    EXPECT_EQ(naming::trimmed("\u00A0Client\u00A0\u2028"), "Client");
    EXPECT_EQ(naming::trimmed(" \t\r\n"), "");
    // 0xFF can't occur in valid UTF-8. Such a byte at either end is kept as text, and the spaces
    // beside it are inner characters that stay too.
    EXPECT_EQ(naming::trimmed("\xFF trailing invalid byte stays \xFF"), "\xFF trailing invalid byte stays \xFF");
}

} // namespace
