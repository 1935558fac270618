/*
 * Exercises the presets file on disk: saving and loading a list, dropping damaged elements,
 * copying a damaged file aside before a save replaces it, finding the selected preset by its
 * stored id, and renaming variables inside stored texts. Presets go through write() into a JSON
 * array and come back through read(), or through decodeList(), which also reports how many
 * elements were dropped. Reading leaves the directory alone; the copy is made by the next save or
 * by a direct call. The fixture holds a scratch directory, so the copies counted there come from
 * the running test.
 */
#include "Pluff/Params/Presets.h"

#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "PluffCore/Base/Folders.h"
#include "tests/Pluff/Params/ScratchHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>

using namespace pluff;
namespace fs = std::filesystem;

namespace {

class PresetsFile : public ::testing::Test {
protected:
    test::ScratchDir dir;
    // Built from dir, so it must stay declared after it: members are initialized in declaration
    // order.
    fs::path file = dir / "presets.json";

    // Finds copies by the fixed start of their name, because the rest holds the time. Directory
    // order is unspecified, so callers check that there is exactly one copy before taking the
    // first.
    std::vector<fs::path> setAside() const {
        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().filename().string().starts_with("presets (unreadable ")) copies.push_back(entry.path());
        }
        return copies;
    }
    // The text of a single preset, for joining into an array by hand beside a damaged element.
    static std::string element(const Preset& preset) { return dumpJson(Json(preset)); }
};

// Puts the name into the rename template too, so presets differ in their settings as well: "one"
// gives "{{original}}-one".
Preset named(const std::string& name) {
    ProcessParams settings;
    settings.rename.setText("{{original}}-" + name);
    return Preset::make(name, settings);
}

} // namespace

TEST_F(PresetsFile, BrokenMiddleElementIsDroppedAndSetAsideOnce) {
    const Preset first = named("one"), third = named("three");
    Json broken = Json(named("two"));
    // The element stays valid JSON but no longer decodes as a preset, so the array parses and only
    // this element is lost.
    broken.erase("settings");
    const std::string bytes = "[" + element(first) + "," + dumpJson(broken) + "," + element(third) + "]";
    test::writeFile(file, bytes);

    const PresetList list = Presets::decodeList(bytes);
    ASSERT_EQ(list.presets.size(), 2u);
    EXPECT_EQ(list.dropped, 1u);
    EXPECT_EQ(list.presets[0], first);
    EXPECT_EQ(list.presets[1], third);
    EXPECT_TRUE(setAside().empty()) << "reading never sets anything aside";

    // The damaged bytes are still on disk at this point, so the save copies them, dropped element
    // included, before writing the two good presets.
    ASSERT_TRUE(Presets::write(list.presets, file));
    ASSERT_EQ(setAside().size(), 1u);
    EXPECT_EQ(test::readFile(setAside()[0]), bytes);
    EXPECT_EQ(Presets::read(file), list.presets);
    // This save finds the file written just before, which decodes in full, so the count of copies
    // stays at one.
    ASSERT_TRUE(Presets::write(list.presets, file));
    EXPECT_EQ(setAside().size(), 1u) << "a sound file is not set aside";
}

TEST_F(PresetsFile, EmptyArrayAndEmptyFileAreSound) {
    // A file of no bytes counts as an empty list rather than as damage, just like "[]", so neither
    // leaves a copy behind.
    for (const char* bytes : {"[]", ""}) {
        test::writeFile(file, bytes);
        EXPECT_TRUE(Presets::read(file).empty());
        EXPECT_FALSE(Presets::preserveUnreadableFile(file));
        ASSERT_TRUE(Presets::write({}, file));
        EXPECT_TRUE(setAside().empty()) << bytes;
    }
    EXPECT_EQ(Presets::decodeList("[]").dropped, 0u);
    EXPECT_TRUE(Presets::read(dir / "missing.json").empty());
}

TEST_F(PresetsFile, ObjectInsteadOfArrayIsSetAsideByTheNextSave) {
    test::writeFile(file, R"({"id":"x"})");
    // A wrong outer type fails the whole decode instead of raising the dropped count; read() turns
    // that failure into an empty list.
    EXPECT_THROW(Presets::decodeList(R"({"id":"x"})"), Error);
    EXPECT_TRUE(Presets::read(file).empty());
    ASSERT_TRUE(Presets::write({named("a")}, file));
    ASSERT_EQ(setAside().size(), 1u);
    EXPECT_EQ(test::readFile(setAside()[0]), R"({"id":"x"})");
}

TEST_F(PresetsFile, SetAsideCopyNameAndSameSecondCopies) {
    test::writeFile(file, "not json");
    // A fixed time makes the name predictable: 5:06:07 on 4 March 2026 becomes "2026-03-04
    // 050607".
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    auto copy = Presets::preserveUnreadableFile(file, when);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->filename(), "presets (unreadable 2026-03-04 050607).json");
    EXPECT_EQ(Presets::preserveUnreadableFile(file, when), copy) << "the same bytes replace their copy";
    test::writeFile(file, "other damage");
    // Same second but different bytes, so the copy needs another name; reusing the first would
    // overwrite "not json".
    auto second = Presets::preserveUnreadableFile(file, when);
    ASSERT_TRUE(second);
    EXPECT_NE(second, copy) << "another damaged file of the same second keeps the first copy";
    EXPECT_EQ(test::readFile(*copy), "not json");
}

// regression: the damaged file was replaced even when its copy could not be written.
TEST_F(PresetsFile, ADamagedFileThatCannotBeSetAsideIsNotReplaced) {
    const std::string damaged = "[" + std::string(64 * 1024, ' ') + "{broken";
    test::writeFile(file, damaged);
    // Files over 16 KiB cannot be written now: the copy fails, the small new list would not.
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error that the code under test can handle.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
    // limit, but could not undo a lowered hard limit.
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked after the limit and the handler are restored: both apply to
    // the whole process, and the later save needs more than 16 KiB for its copy.
    const bool written = Presets::write({named("a")}, file);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(test::readFile(file), damaged);
    EXPECT_TRUE(setAside().empty());
    ASSERT_TRUE(Presets::write({named("a")}, file)) << "once the copy can be made, the file is replaced";
    ASSERT_EQ(setAside().size(), 1u);
    EXPECT_EQ(test::readFile(setAside()[0]), damaged);
}

TEST_F(PresetsFile, UnresolvedEffectSurvivesSaveAndLoad) {
    Preset preset = named("film");
    preset.settings.effects.enabled = true;
    // No pack provides these ids. The choice keeps the id as text, so a preset outlives the
    // removal of its pack.
    preset.settings.effects.effect = EffectChoice("removed.pack.film");
    preset.settings.border.border = EffectChoice("removed.pack.frame");
    ASSERT_TRUE(Presets::write({preset}, file));
    const auto read = Presets::read(file);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].settings.effects.effect.id, "removed.pack.film");
    EXPECT_EQ(read[0].settings.border.border.id, "removed.pack.frame");
    EXPECT_EQ(read[0], preset);
}

TEST_F(PresetsFile, NotFiniteSettingsLeaveTheFileAlone) {
    ASSERT_TRUE(Presets::write({named("a")}, file));
    const std::string before = test::readFile(file);
    Preset bad = named("b");
    bad.settings.compression.quality = std::numeric_limits<double>::quiet_NaN();
    // NaN has no JSON form, and one such number refuses the whole list: "a" alone would be
    // writable, but the file keeps its earlier bytes.
    EXPECT_FALSE(Presets::write({named("a"), bad}, file));
    EXPECT_EQ(test::readFile(file), before);
}

TEST_F(PresetsFile, ExportFolderNameAndSelectedPreset) {
    Preset preset = named("web");
    EXPECT_FALSE(preset.exportFolderName());
    fs::create_directories(dir / "Exports.old");
    preset.settings.exportParams.exportFolderBookmark = makeBookmark(dir / "Exports.old");
    // The name comes from the bookmarked folder without its extension, so "Exports.old" reads as
    // "Exports".
    EXPECT_EQ(preset.exportFolderName(), "Exports");
    EXPECT_EQ(preset.id.size(), 36u);

    auto settings = test::scratchSettings(dir);
    const std::vector<Preset> presets{preset};
    EXPECT_EQ(Presets::selectedPresetName(*settings, presets), "");
    settings->setValue(Presets::selectedPresetKey, "no such id");
    // A selection that matches no preset gives the same empty name as no selection at all.
    EXPECT_EQ(Presets::selectedPresetName(*settings, presets), "");
    EXPECT_EQ(ExportBatch::make(*settings, presets, true).presetName, "");
    settings->setValue(Presets::selectedPresetKey, QString::fromStdString(preset.id));
    EXPECT_EQ(ExportBatch::make(*settings, presets, true).presetName, "web");
    EXPECT_EQ(ExportBatch::make(*settings, presets, false).presetName, "") << "off the main thread";
}

TEST_F(PresetsFile, RenamingAVariableRewritesItsUsesOnly) {
    auto settings = test::scratchSettings(dir);
    ProcessParams current;
    current.watermarks.watermarks[0].text = "© {{var:client}}";
    ASSERT_TRUE(SettingsText(*settings).store(current));

    Preset uses = named("uses");
    uses.settings.exportParams.subfolderTemplate = "{{var:CLIENT}}/{{date}}";
    Preset other = named("other");
    // Begins with the same letters as "client" but is another name, so this preset must come back
    // unchanged: names match whole, though without regard to case.
    other.settings.watermarks.watermarks[0].text = "{{var:clientele}}";
    // A watermark with text reads as on, and so does a list that draws something.
    other.settings.watermarks.watermarks[0].enabled = true;
    other.settings.watermarks.enabled = true;
    ASSERT_TRUE(Presets::write({uses, other}, file));

    // Passing a rewriter keeps the renames in this test's settings and scratch file rather than in
    // the shared presets file.
    CustomVariableStore store(*settings, [&](const std::string& from, const std::string& to) {
        Presets::rewriteVariableUses(from, to, *settings, file);
    });
    const CustomVariable client = store.addVariable("ACME");
    // The first rename gives the variable the name the texts already use; the second then has uses
    // to rewrite, in the stored settings and in the presets file. A false result means the rename
    // was done.
    ASSERT_FALSE(store.renameVariable(client.id, "Client"));
    ASSERT_FALSE(store.renameVariable(client.id, "Customer"));

    const ProcessParams stored = SettingsText(*settings).load();
    EXPECT_EQ(stored.watermarks.watermarks[0].text, "© {{var:Customer}}");
    const auto read = Presets::read(file);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].settings.exportParams.subfolderTemplate, "{{var:Customer}}/{{date}}");
    EXPECT_EQ(read[1], other);
}

TEST_F(PresetsFile, StoreWithoutItsOwnRewriterRenamesInThePresetsFile) {
    const fs::path shared = Folders::presets();
    fs::create_directories(shared.parent_path());
    Preset uses = named("uses");
    uses.settings.exportParams.subfolderTemplate = "{{var:variable}}";
    ASSERT_TRUE(Presets::write({uses, named("other")}, shared));

    auto settings = test::scratchSettings(dir);
    // Without a rewriter the store works on the file at Folders::presets(), which is why the
    // presets were written there and not to the fixture's file.
    CustomVariableStore store(*settings);
    const CustomVariable variable = store.addVariable();
    ASSERT_FALSE(store.renameVariable(variable.id, "Client"));
    const auto read = Presets::read(shared);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].settings.exportParams.subfolderTemplate, "{{var:Client}}");
    EXPECT_EQ(CustomVariableStore::presetsUsing("CLIENT", read), 1u);
    EXPECT_EQ(CustomVariableStore::presetsUsing("Variable", read), 0u);
    // The shared path is not the fixture's own file, so the test clears it away itself.
    fs::remove(shared);
}

TEST(PresetVariables, RenamingReDerivesTheRenameSwitch) {
    ProcessParams params;
    params.metadata.write.creator = "{{var:Client}}";
    params.rename.setText("{{var:Client}}-{{original}}");
    params.rename.enabled = false;
    ASSERT_TRUE(params.usesVariable("client"));
    // Rewriting the template sets the switch from the text again, so the false assigned above
    // turns true. In the second half the template holds no use of the variable, and the switch
    // stays off.
    params.renameVariable("Client", "Customer");
    EXPECT_EQ(params.metadata.write.creator, "{{var:Customer}}");
    EXPECT_TRUE(params.rename.enabled);

    ProcessParams plain;
    plain.metadata.write.creator = "{{var:Client}}";
    plain.renameVariable("Client", "Customer");
    EXPECT_FALSE(plain.rename.enabled);
    EXPECT_FALSE(plain.usesVariable("Client"));
}

TEST(PresetVariables, ExportTextValuesAskOnlyWhenNeeded) {
    ProcessParams params;
    params.watermarks.watermarks[0].kind = WatermarkKind::image;
    params.watermarks.watermarks[0].text = "{{var:client}}";
    int asked = 0;
    // Counts how often the variables are fetched, so the test can tell a needed load from a wasted
    // one.
    auto load = [&] { ++asked; return Variables{{"Client", "ACME"}}; };
    params.exportTextValues(std::chrono::system_clock::now(), std::nullopt, load);
    EXPECT_EQ(asked, 0) << "image watermarks and unwritten metadata hold no tags";

    params.watermarks.watermarks[0].kind = WatermarkKind::text;
    params.watermarks.enabled = false;
    params.exportTextValues(std::chrono::system_clock::now(), std::nullopt, load);
    EXPECT_EQ(asked, 1) << "a switched-off text watermark still counts";
    // Values handed in directly take the place of the loader, even though the text mark still
    // holds a tag.
    params.exportTextValues(std::chrono::system_clock::now(), Variables{{"Client", "X"}}, load);
    EXPECT_EQ(asked, 1);
}
