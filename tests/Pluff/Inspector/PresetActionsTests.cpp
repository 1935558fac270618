/*
 * Exercises the cutting of preset titles and the preset actions that save, apply, update, rename
 * and remove presets, using real files in a scratch folder. A test stores settings, calls an
 * action, then compares the model, the presets file, the selection and the image files on disk.
 * The rule behind most checks is that the settings in use and each preset own separate copies of
 * their watermark image. An action that discards settings must therefore delete their copy and
 * leave the other owner's alone.
 */
#include "Pluff/Inspector/PresetActions.h"

#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/InspectorSectionBypass.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Watermark/WatermarkStore.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/ReadOnlyFolder.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pluff {
namespace {

namespace fs = std::filesystem;

// The limit counts the characters kept, and the ellipsis comes on top of it: 25 letters with a
// limit of 24 give 24 letters plus the ellipsis.
TEST(PresetTitles, NamesAreCutByUserPerceivedCharacters) {
    using PresetTitles::truncated;
    const QString name25 = QStringLiteral("abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(truncated(name25, 24), QStringLiteral("abcdefghijklmnopqrstuvwx\u2026"));
    EXPECT_EQ(truncated(name25.left(24), 24), name25.left(24));
    // Cutting after 24 characters would leave a space before the ellipsis. The space is dropped,
    // so 23 letters remain.
    EXPECT_EQ(truncated(QStringLiteral("abcdefghijklmnopqrstuvw yz"), 24), QStringLiteral("abcdefghijklmnopqrstuvw\u2026"))
        << "the 24th character is a space";
    const QString emoji = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"); // one grapheme
    // One such grapheme takes several QChars, so a cut by QString length would shorten this name
    // although it is exactly at the limit.
    EXPECT_EQ(truncated(emoji.repeated(24), 24), emoji.repeated(24));
    EXPECT_EQ(truncated(emoji.repeated(25), 24), emoji.repeated(24) + QStringLiteral("\u2026"));
    const QString name31 = QStringLiteral("a").repeated(31);
    EXPECT_EQ(truncated(name31, 30), QStringLiteral("a").repeated(30) + QStringLiteral("\u2026"));
}

// A model, settings and watermark store of their own, and a preset with an image watermark.
struct PresetFixture {
    // Members are destroyed in reverse order: the actions go before the objects they point to, and
    // the scratch folder goes last.
    test::ScratchDir scratch;
    std::shared_ptr<QSettings> settings;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Model> model;
    std::unique_ptr<Watermarks> store;
    std::unique_ptr<PresetSelection> selection;
    InspectorSectionBypass bypass;
    std::vector<Sound> sounds;
    // A fixed clock, handed to the actions through parts.now, lets a test compare the replacement
    // stamp exactly.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(5'000'000, Qt::UTC);
    std::unique_ptr<PresetActions> actions;

    PresetFixture() {
        test::coreApp();
        fs::create_directories(scratch / "presets");
        settings = std::make_shared<QSettings>(QString::fromStdString((scratch / "s.ini").string()), QSettings::IniFormat);
        defaults = std::make_unique<UserDefaults>(settings);
        Model::Options options;
        // The presets file has a folder of its own so that a test can make it read-only while the
        // watermark folder stays writable.
        options.presetsFile = scratch / "presets" / "presets.json";
        options.settings = settings;
        model = std::make_unique<Model>(std::move(options));
        store = std::make_unique<Watermarks>(scratch / "Watermarks");
        fs::create_directories(scratch / "Watermarks");
        selection = std::make_unique<PresetSelection>(*defaults);
        PresetActions::Parts parts;
        parts.model = model.get();
        parts.defaults = defaults.get();
        parts.selection = selection.get();
        parts.watermarks = store.get();
        parts.bypass = &bypass;
        // Both lambdas capture this, so the fixture must stay where it was built for as long as
        // the actions exist.
        parts.play = [this](Sound s) { sounds.push_back(s); };
        parts.now = [this] { return now; };
        actions = std::make_unique<PresetActions>(std::move(parts));
    }

    // Settings with one image watermark whose file exists.
    ProcessParams withImageWatermark() {
        // The settings are only returned. A test must pass them to storeSettings before the
        // actions can see them as the settings in use.
        ProcessParams p;
        p.watermarks.enabled = true;
        p.watermarks.watermarks[0].kind = WatermarkKind::image;
        p.watermarks.watermarks[0].imageId = newUuidString();
        test::writeFile(*store->fileFor(p.watermarks.watermarks[0].imageId), "image bytes");
        return p;
    }
    // The result of fileFor is dereferenced unchecked, so the settings must carry an image id the
    // store accepts.
    bool imageExists(const ProcessParams& p) const {
        return fs::exists(*store->fileFor(p.watermarks.watermarks[0].imageId));
    }
};

TEST(PresetActions, SavingANewPresetSelectsItWithItsOwnWatermarkFiles) {
    PresetFixture f;
    const ProcessParams current = f.withImageWatermark();
    storeSettings(*f.defaults, current);
    EXPECT_EQ(f.actions->saveNewPreset(QStringLiteral("Web")), std::nullopt);
    ASSERT_EQ(f.model->presets().size(), 1u);
    const Preset& preset = f.model->presets()[0];
    // The text form of a UUID is 32 hex digits and 4 hyphens; the next check requires its letters
    // to be upper case.
    EXPECT_EQ(preset.id.size(), 36u);
    EXPECT_EQ(QString::fromStdString(preset.id), QString::fromStdString(preset.id).toUpper());
    // Saving copies the image under a new id. Both files must exist afterwards, or deleting one
    // owner would break the other.
    EXPECT_NE(preset.settings.watermarks.watermarks[0].imageId, current.watermarks.watermarks[0].imageId);
    EXPECT_TRUE(f.imageExists(preset.settings));
    EXPECT_TRUE(f.imageExists(current));
    EXPECT_EQ(f.selection->selectedPresetID(), preset.id);
    EXPECT_EQ(f.actions->selectedTitle(), QStringLiteral("Web"));
    // Reading the file back shows that the preset reached the disk and not just the model's list.
    EXPECT_EQ(Presets::read(f.model->presetsFile()).size(), 1u);
}

TEST(PresetActions, ApplyingReplacesTheSettingsAndTheirImagesAndStampsTheReplacement) {
    PresetFixture f;
    const ProcessParams current = f.withImageWatermark();
    storeSettings(*f.defaults, current);
    ASSERT_EQ(f.actions->saveNewPreset(QStringLiteral("Web")), std::nullopt);
    // A copy rather than a reference, so the preset stays valid whatever the actions do to the
    // model's list.
    const Preset preset = f.model->presets()[0];
    f.actions->applyPreset(preset);
    const ProcessParams applied = loadStoredSettings(*f.defaults);
    EXPECT_FALSE(f.imageExists(current)) << "the discarded settings lose their image";
    EXPECT_TRUE(f.imageExists(applied));
    EXPECT_NE(applied.watermarks.watermarks[0].imageId, preset.settings.watermarks.watermarks[0].imageId);
    // This stamp is what reconciled() compares with the current time to tell a replacement from an
    // edit by hand.
    EXPECT_EQ(f.bypass.settingsReplacedAt, f.now);
    // One sound after a save and an apply: saving plays nothing.
    EXPECT_EQ(f.sounds, std::vector<Sound>{Sound::effectTap});

    f.actions->applyPreset(preset);
    EXPECT_FALSE(f.imageExists(applied)) << "applying twice gives new copies and deletes the previous";

    const ProcessParams second = loadStoredSettings(*f.defaults);
    f.actions->applyDefault();
    EXPECT_FALSE(f.imageExists(second)) << "choosing Default deletes the images of the settings in use";
    EXPECT_EQ(loadStoredSettings(*f.defaults).watermarks.enabled, false);
    EXPECT_FALSE(f.selection->selectedPresetID());
    // Choosing Default removes the key altogether instead of storing an empty id.
    EXPECT_FALSE(f.settings->contains(Presets::selectedPresetKey));
    EXPECT_EQ(f.actions->selectedTitle(), QStringLiteral("Default"));
}

TEST(PresetActions, UpdatingRenamingAndRemovingKeepOneOwnerPerImage) {
    PresetFixture f;
    storeSettings(*f.defaults, f.withImageWatermark());
    ASSERT_EQ(f.actions->saveNewPreset(QStringLiteral("Web")), std::nullopt);
    // Copied before the update, because the old image id is needed afterwards to check that its
    // file is gone.
    const ProcessParams first = f.model->presets()[0].settings;
    EXPECT_EQ(f.actions->updateSelectedPreset(), std::nullopt);
    const ProcessParams updated = f.model->presets()[0].settings;
    EXPECT_FALSE(f.imageExists(first));
    EXPECT_TRUE(f.imageExists(updated));

    EXPECT_EQ(f.actions->renameSelectedPreset(QStringLiteral("Print")), std::nullopt);
    EXPECT_EQ(Presets::read(f.model->presetsFile())[0].name, "Print");

    const ProcessParams current = loadStoredSettings(*f.defaults);
    EXPECT_EQ(f.actions->removeSelectedPreset(), std::nullopt);
    EXPECT_TRUE(f.model->presets().empty());
    EXPECT_FALSE(f.imageExists(updated));
    EXPECT_TRUE(f.imageExists(current)) << "the settings in use stay untouched";
    EXPECT_EQ(loadStoredSettings(*f.defaults), current);
    EXPECT_EQ(f.actions->selectedTitle(), QStringLiteral("Default"));
}

TEST(PresetActions, AStaleStoredSelectionShowsDefault) {
    PresetFixture f;
    // The model has no presets, so this id matches none. It is written before the new
    // PresetSelection is built, which then picks it up from the defaults.
    f.settings->setValue(Presets::selectedPresetKey, QStringLiteral("00000000-0000-0000-0000-000000000000"));
    PresetSelection selection(*f.defaults);
    EXPECT_TRUE(selection.selectedPresetID());
    // The store, bypass state, sound and clock are left unset; the three queries below are
    // answered without them.
    PresetActions::Parts parts;
    parts.model = f.model.get();
    parts.defaults = f.defaults.get();
    parts.selection = &selection;
    PresetActions actions(parts);
    EXPECT_EQ(actions.selectedPreset(), nullptr);
    EXPECT_EQ(actions.selectedTitle(), QStringLiteral("Default"));
    EXPECT_EQ(actions.confirmationName(), QString());
}

using test::ReadOnlyFolder;

// regression: a failed write of presets.json used to be ignored after the images were deleted,
// leaving presets that name deleted files.
TEST(PresetActions, AnUnwritablePresetsFileIsReportedAndNoImageIsDeleted) {
    PresetFixture f;
    storeSettings(*f.defaults, f.withImageWatermark());
    ASSERT_EQ(f.actions->saveNewPreset(QStringLiteral("Web")), std::nullopt);
    const std::vector<Preset> before = f.model->presets();
    const ProcessParams current = loadStoredSettings(*f.defaults);
    // Counts the image in use and the preset's copy, to be compared once all the changes have
    // failed.
    const auto imagesBefore = std::distance(fs::directory_iterator(f.scratch / "Watermarks"), fs::directory_iterator());

    // Declared after the fixture, so it is destroyed before the scratch folder is. Watermark
    // copies can still be made here, which is why failed changes have to remove them again.
    ReadOnlyFolder readOnly(f.scratch / "presets");
    if (!readOnly.mounted()) GTEST_SKIP() << "a read-only bind mount needs privilege";
    // Each failed action must leave the preset in place and selected, since the next call works on
    // the same selection.
    EXPECT_EQ(f.actions->removeSelectedPreset(), PresetActions::saveFailedMessage());
    EXPECT_EQ(f.actions->updateSelectedPreset(), PresetActions::saveFailedMessage());
    EXPECT_EQ(f.actions->renameSelectedPreset(QStringLiteral("Print")), PresetActions::saveFailedMessage());
    EXPECT_EQ(f.actions->saveNewPreset(QStringLiteral("Other")), PresetActions::saveFailedMessage());
    EXPECT_EQ(f.model->presets(), before);
    EXPECT_TRUE(f.imageExists(before[0].settings));
    EXPECT_TRUE(f.imageExists(current));
    EXPECT_EQ(std::distance(fs::directory_iterator(f.scratch / "Watermarks"), fs::directory_iterator()), imagesBefore)
        << "copies made for the failed changes are gone again";
    EXPECT_EQ(f.selection->selectedPresetID(), before[0].id);
}

} // namespace
} // namespace pluff
