#include "PluffCore/Base/AtomicFile.h"

#include "PluffCore/Base/Error.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(AtomicFile, NeverReplaceLeavesAnExistingFileAlone) {
    test::ScratchDir dir;
    test::writeFile(dir / "a.jpg", "old");
    EXPECT_FALSE(writeFileAtomically(dir / "a.jpg", bytes("new"), AtomicReplace::neverReplace));
    EXPECT_EQ(test::readFile(dir / "a.jpg"), "old");
    EXPECT_TRUE(writeFileAtomically(dir / "b.jpg", bytes("new"), AtomicReplace::neverReplace));
    EXPECT_EQ(test::readFile(dir / "b.jpg"), "new");
    // Only the two files: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(AtomicFile, ReplaceExistingSwapsTheWholeFile) {
    test::ScratchDir dir;
    test::writeFile(dir / "a.jpg", "a much longer old content");
    EXPECT_TRUE(writeFileAtomically(dir / "a.jpg", bytes("new"), AtomicReplace::replaceExisting));
    EXPECT_EQ(test::readFile(dir / "a.jpg"), "new");
}

TEST(AtomicFile, MissingFolderIsAnError) {
    test::ScratchDir dir;
    EXPECT_THROW(writeFileAtomically(dir / "missing" / "a.jpg", bytes("x"), AtomicReplace::replaceExisting), Error);
}

} // namespace
