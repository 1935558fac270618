/*
 * Covers the complete processing settings: their JSON and one-line text forms, the cache of
 * decoded texts, the stored copy in the application settings, and the rules by which sections are
 * active, bypassed or equal. Text becomes settings through decodeText(), fromRawValue() or
 * SettingsText::load(), which differ in how they treat unreadable input. New settings carry new
 * watermark identifiers, so tests that compare whole values start from defaults() or from a copy.
 * The cache and the effect resolver are shared by the whole process, so tests that count decodes
 * empty the cache first, and the one that sets a resolver takes it out again.
 */
#include "Pluff/Params/ProcessParams.h"

#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "tests/Pluff/Params/ScratchHome.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace pluff;

namespace {

// Serves both to build the smallest readable object and to check that leaving out each key in turn
// fails the decode.
const char* const requiredKeys[] = {"resize", "adjustments", "effects", "border",
                                    "compression", "metadata", "rename", "export"};

// Takes the values from the JSON of a default value, so the result differs from a full object only
// in the absence of the optional keys.
Json onlyRequiredKeys() {
    const Json full = ProcessParams();
    Json json = Json::object();
    for (const char* key : requiredKeys) json[key] = full[key];
    return json;
}

ProcessParams decode(const Json& json) { return json.get<ProcessParams>(); }

// The same value as `params` with its watermark identifiers, so only the named fields differ.
ProcessParams copyOf(const ProcessParams& params) { return params; }

} // namespace

TEST(ProcessParamsJson, DefaultRoundTripsEqual) {
    const ProcessParams params;
    const std::string text = params.rawValue();
    // An empty text is how rawValue() reports that writing failed, so it has to be ruled out
    // before decoding.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(ProcessParams::decodeText(text), params);
    EXPECT_NE(ProcessParams(), ProcessParams()) << "every default holds new watermark identifiers";
    // The shared default value is a default in everything but its watermark identifiers, and no
    // section of it counts as changed.
    const ProcessParams& shared = ProcessParams::defaults();
    ProcessParams fresh;
    // The identifiers are carried over because they alone would make the two values unequal.
    fresh.watermark = shared.watermark;
    fresh.watermarks = shared.watermarks;
    EXPECT_EQ(fresh, shared);
    for (const std::string& id : ProcessParams::bypassableSectionIDs()) EXPECT_FALSE(shared.isSectionActive(id)) << id;
    for (const char* id : {"compress", "location"}) EXPECT_FALSE(shared.isSectionActive(id)) << id;

    const Json json = params;
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    // Eight of these keys are the required ones; the other eight may be missing when reading.
    EXPECT_EQ(keys.size(), 16u);
    EXPECT_EQ(keys.back(), "bypassed");
}

TEST(ProcessParamsJson, RequiredKeysAloneRead) {
    const ProcessParams read = decode(onlyRequiredKeys());
    EXPECT_EQ(read.rotate, RotateParams());
    EXPECT_EQ(read.redact, RedactParams());
    EXPECT_EQ(read.describe, DescribeParams());
    EXPECT_EQ(read.retainDates, RetainDatesParams());
    EXPECT_TRUE(read.bypassed.empty());
    EXPECT_FALSE(read.watermarks.enabled);
    ASSERT_EQ(read.watermarks.watermarks.size(), 1u);
    // With neither watermark key present, the list is built from the single watermark, identifier
    // included, so both compare equal.
    EXPECT_EQ(read.watermarks.watermarks[0], read.watermark);

    for (const char* key : requiredKeys) {
        // Built anew for each key, because the steps below damage the object.
        Json json = onlyRequiredKeys();
        json.erase(key);
        EXPECT_THROW(decode(json), Error) << key;
        // Null is refused here like a missing key: a required section has no default to fall back
        // on.
        json[key] = nullptr;
        EXPECT_THROW(decode(json), Error) << key << " as null";
        json[key] = "text";
        EXPECT_THROW(decode(json), Error) << key << " unreadable";
    }
}

TEST(ProcessParamsJson, UnreadableRedactionBecomesDefault) {
    ProcessParams params;
    params.redact.detectEmails = true;
    params.rotate.enabled = true;
    Json json = params;
    // A number where an object belongs. The redaction falls back to its default while the sections
    // beside it keep what was stored.
    json["redact"] = 5;
    const ProcessParams read = decode(json);
    EXPECT_EQ(read.redact, RedactParams());
    EXPECT_EQ(read.rotate, params.rotate);
    json["rotate"] = 5;
    EXPECT_THROW(decode(json), Error) << "only the redaction is forgiven";
}

TEST(ProcessParamsJson, RetainedDatesTakePartInReadingAndEquality) {
    const RetainDatesParams changed{false, true, true};
    ProcessParams params;
    Json json = params;
    // The key is present but its fields are not, which fails. Leaving out the whole key is allowed
    // and gives the default.
    json["retainDates"] = Json::object();
    EXPECT_THROW(decode(json), Error) << "an unreadable section fails the whole settings";
    ProcessParams other = copyOf(params);
    other.retainDates = changed;
    EXPECT_NE(params, other);
}

TEST(ProcessParamsJson, SingleWatermarkBuildsTheList) {
    Json json = onlyRequiredKeys();
    WatermarkParams mark(true, WatermarkKind::text, "© Ann");
    json["watermark"] = mark;
    const ProcessParams read = decode(json);
    // The list takes its switch from the single watermark: on here, off when that watermark is a
    // default one.
    EXPECT_TRUE(read.watermarks.enabled);
    ASSERT_EQ(read.watermarks.watermarks.size(), 1u);
    EXPECT_EQ(read.watermarks.watermarks[0], mark);
}

TEST(ProcessParamsJson, BypassKeepsOnlyBypassableIDsSorted) {
    Json json = ProcessParams();
    // Of these five entries one "rotate" survives: the repeat is dropped, "zzz" is no section, and
    // "compress" and "location" are sections that cannot be bypassed.
    json["bypassed"] = {"rotate", "compress", "rotate", "zzz", "location"};
    ProcessParams read = decode(json);
    EXPECT_EQ(read.bypassed, (SectionIDs{"rotate"}));
    EXPECT_EQ(Json(read)["bypassed"], Json({"rotate"}));

    read.bypassed = {"rename", "crop"};
    // Writing sorts the ids whatever order they were set in, so equal choices give equal text.
    EXPECT_EQ(Json(read)["bypassed"], Json({"crop", "rename"}));
    json["bypassed"] = "rotate";
    EXPECT_THROW(decode(json), Error);
}

TEST(ProcessParamsJson, OlderDescriptionFlagMovesIntoTheName) {
    ProcessParams params;
    params.describe = {true, true};
    // Decoding moves the filename flag into the rename template and clears it. Over a default name
    // the template becomes "{{describe}}" and renaming is switched on; the description section
    // itself stays enabled.
    ProcessParams read = decode(Json(params));
    EXPECT_TRUE(read.rename.enabled);
    EXPECT_EQ(read.rename.text(), "{{describe}}");
    EXPECT_FALSE(read.describe.filename);
    EXPECT_TRUE(read.describe.enabled);

    params.rename.setText("{{original}}-x");
    ASSERT_TRUE(params.rename.enabled);
    read = decode(Json(params));
    // An existing template gains the description as well, instead of blocking the move.
    EXPECT_TRUE(read.rename.usesDescribe());
    EXPECT_FALSE(read.describe.filename);

    params = ProcessParams();
    params.describe = {false, true};
    read = decode(Json(params));
    // With the values {false, true} the name is left as it was, yet the flag still ends up
    // cleared.
    EXPECT_EQ(read.rename, params.rename);
    EXPECT_FALSE(read.describe.filename);
}

TEST(ProcessParamsJson, UnknownBorderKeepsItsIdAndSwitch) {
    Json json = ProcessParams();
    json["border"] = {{"enabled", true}, {"filter", "Film"}, {"border", "missing.pack.border"}};
    const ProcessParams read = decode(json);
    EXPECT_TRUE(read.border.enabled);
    EXPECT_EQ(read.border.border.id, "missing.pack.border");
    // The id is kept without an effect behind it, and writing uses the id, so saving does not lose
    // the choice.
    EXPECT_EQ(read.border.border.effect, nullptr);
    EXPECT_EQ(Json(read)["border"]["border"], "missing.pack.border");
}

TEST(ProcessParamsJson, NotFiniteNumberFailsWritingAndKeepsStoredText) {
    test::ScratchDir dir;
    auto settings = test::scratchSettings(dir);
    SettingsText stored(*settings);
    ProcessParams good;
    good.rotate.enabled = true;
    ASSERT_TRUE(stored.store(good));
    const std::string before = stored.text();

    ProcessParams bad = good;
    // JSON has no form for NaN or infinity. Each makes the whole write fail, and store() then
    // refuses and leaves the earlier text in place.
    bad.effects.intensity = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(bad.rawValue(), "");
    EXPECT_FALSE(stored.store(bad));
    bad = good;
    bad.resize.percent = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(stored.store(bad));
    EXPECT_EQ(stored.text(), before);
    EXPECT_EQ(stored.load(), good);
}

// regression: with nothing stored each load gave watermarks of new identities, so the settings one
// reader loaded never matched another's: the activity counted no size as done.
TEST(ProcessParamsJson, NothingStoredLoadsTheSameSettingsEveryTime) {
    test::ScratchDir dir;
    auto settings = test::scratchSettings(dir);
    SettingsText stored(*settings);
    for (const char* unreadable : {"", R"({"rotate":{}})"}) {
        // The empty string stands for nothing stored, so the key is left unset in that round. The
        // other text is valid JSON but lacks required sections.
        if (*unreadable) settings->setValue(SettingsText::settingsKey, unreadable);
        const ProcessParams first = stored.load(), second = stored.load();
        // Holds only if both loads hand out the same watermark identifiers, which freshly built
        // defaults would not.
        EXPECT_EQ(first, second) << unreadable;
        EXPECT_TRUE(first.sameEncodedOutput(second)) << unreadable;
    }
}

TEST(ProcessParamsJson, UnreadableStoredTextIsSetAsideNotReplaced) {
    test::ScratchDir dir;
    auto settings = test::scratchSettings(dir);
    SettingsText stored(*settings);
    EXPECT_EQ(stored.load().rotate, RotateParams());
    settings->setValue(SettingsText::settingsKey, R"({"rotate":{}})");
    const ProcessParams loaded = stored.load();
    EXPECT_EQ(loaded.compression, CompressionParams());
    // Loading falls back to defaults but does not write them: the text stays under its own key and
    // is also kept under unreadableKey.
    EXPECT_EQ(stored.text(), R"({"rotate":{}})");
    EXPECT_EQ(settings->value(SettingsText::unreadableKey).toString(), R"({"rotate":{}})");
}

TEST(ProcessParamsExport, EmptyBookmarkResolvesToNothing) {
    ProcessParams params;
    const ProcessParams before = params;
    EXPECT_FALSE(params.hasExportFolder());
    EXPECT_FALSE(params.resolveExportFolder());
    // The copy taken beforehand shows that a failed resolve leaves the settings as they were.
    EXPECT_EQ(params, before);

    test::ScratchDir dir;
    params.exportParams.exportFolderBookmark = makeBookmark(dir.path());
    EXPECT_TRUE(params.hasExportFolder());
    // The resolved folder comes back in standardized form, so the expected path has to be
    // standardized as well.
    EXPECT_EQ(params.resolveExportFolder(), standardizedPath(dir.path()));
}

// MARK: - Text form and decode cache

namespace {

// Starts from the shared defaults so that the watermark identifiers are equal and the number alone
// tells the texts apart. Text 3 holds "{{original}}-3".
std::string distinctText(int n) {
    ProcessParams params = ProcessParams::defaults();
    params.rename.setText("{{original}}-" + std::to_string(n));
    return params.rawValue();
}

} // namespace

TEST(ProcessParamsText, UnreadableTextsGiveDefaults) {
    for (const char* text : {"", "{}", "not json", "[1,2]"}) {
        const ProcessParams params = ProcessParams::fromRawValue(text);
        EXPECT_EQ(params.compression, CompressionParams()) << text;
        EXPECT_EQ(params.rename, RenameParams()) << text;
        // Unlike SettingsText::load(), this fallback builds a new default value on each call, so
        // even the same unreadable text gives unequal results.
        EXPECT_NE(ProcessParams::fromRawValue(text), params) << "new watermark ids each time";
    }
}

TEST(ProcessParamsText, CacheHoldsEightTextsAndHitsDoNotMove) {
    // Earlier tests may have left entries behind, which would upset the counts below.
    ProcessParams::invalidateDecodeCache();
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i) texts.push_back(distinctText(i));

    // Tells a hit from a miss by whether the decode counter moved. The counter is shared, so
    // nothing else may decode meanwhile.
    auto decodesJson = [](const std::string& text) {
        const auto before = ProcessParams::jsonDecodeCount();
        EXPECT_TRUE(ProcessParams::cachedDecode(text));
        return ProcessParams::jsonDecodeCount() != before;
    };
    EXPECT_TRUE(decodesJson(texts[0]));
    EXPECT_FALSE(decodesJson(texts[0]));
    EXPECT_EQ(ProcessParams::fromRawValue(texts[0]).rename.text(), "{{original}}-0") << "a hit gives its own text's value";
    // Texts 1 to 8 join text 0, nine in all for eight places, so the oldest entry, text 0, has to
    // go.
    for (int i = 1; i < 9; ++i) EXPECT_TRUE(decodesJson(texts[std::size_t(i)]));
    EXPECT_TRUE(decodesJson(texts[0])) << "the ninth text evicts the first";

    // texts 0 (front), 8 … 2 are cached; a hit on the oldest (2) does not move it.
    EXPECT_FALSE(decodesJson(texts[2]));
    // Storing text 9 pushes out the oldest entry. If hits renewed an entry, text 3 would go and
    // text 2 would stay; text 2 decodes again below, so age counts from insertion.
    EXPECT_TRUE(decodesJson(texts[9]));
    EXPECT_TRUE(decodesJson(texts[2]));

    ProcessParams::invalidateDecodeCache();
    EXPECT_TRUE(decodesJson(texts[9]));
}

namespace {

// Lets a test load and unload an effect by assigning `loaded`, without replacing the resolver,
// which would itself notify listeners.
class SwitchablePacks : public EffectResolver {
public:
    std::shared_ptr<const Effect> loaded;
    std::shared_ptr<const Effect> effect(std::string_view id) const override {
        return id == "pack.sepia" ? loaded : nullptr;
    }
};

} // namespace

TEST(ProcessParamsText, InvalidationResolvesEffectsAgain) {
    auto packs = std::make_shared<SwitchablePacks>();
    auto owner = std::make_shared<const int>(1);
    // The aliasing constructor shares ownership of the int while pointing at it as an Effect.
    // There is no Effect behind the pointer, so it may be compared but must not be dereferenced.
    packs->loaded = std::shared_ptr<const Effect>(owner, reinterpret_cast<const Effect*>(owner.get()));
    setEffectResolver(packs);
    ProcessParams params;
    params.effects.enabled = true;
    params.effects.effect = EffectChoice("pack.sepia");
    const std::string text = params.rawValue();

    // The effect is looked up while decoding, so the cache has to be emptied before the resolver
    // is asked again.
    ProcessParams::invalidateDecodeCache();
    EXPECT_EQ(ProcessParams::fromRawValue(text).effects.effect.effect, packs->loaded);
    packs->loaded = nullptr;
    // The cached settings still own the effect they found, although the resolver no longer gives
    // it out.
    EXPECT_NE(ProcessParams::fromRawValue(text).effects.effect.effect, nullptr) << "still cached";
    ProcessParams::invalidateDecodeCache();
    const ProcessParams reread = ProcessParams::fromRawValue(text);
    EXPECT_EQ(reread.effects.effect.effect, nullptr);
    EXPECT_EQ(reread.effects.effect.id, "pack.sepia") << "the id stays for when the pack returns";

    // A pack loading later reaches settings read before, and the caches built on them hear of it.
    int heard = 0;
    const auto handle = addEffectPacksListener([&] { ++heard; });
    packs->loaded = std::shared_ptr<const Effect>(owner, reinterpret_cast<const Effect*>(owner.get()));
    // No explicit invalidation follows, so this call must drop the decoded texts itself for the
    // next read to find the effect.
    effectPacksChanged();
    EXPECT_EQ(ProcessParams::fromRawValue(text).effects.effect.effect, packs->loaded);
    // Counts as a change of packs too, so the listener has heard two calls by now. It also takes
    // this test's resolver out of the shared state.
    setEffectResolver(nullptr);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(ProcessParams::fromRawValue(text).effects.effect.effect, nullptr);
    // The listener refers to a local counter, so it must be gone before the test returns. The call
    // after it leaves the count at 2.
    removeEffectPacksListener(handle);
    effectPacksChanged();
    EXPECT_EQ(heard, 2);
}

TEST(ProcessParamsText, ConcurrentDecodesAndInvalidations) {
    std::vector<std::string> texts;
    // Twelve texts for eight cache places keep entries being evicted while other threads read
    // them.
    for (int i = 0; i < 12; ++i) texts.push_back(distinctText(100 + i));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it; the texts are
        // captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string& text = texts[std::size_t((i + t) % 12)];
                EXPECT_EQ(ProcessParams::fromRawValue(text).rawValue(), text);
                // Each thread empties the cache four times in its 200 rounds, at different rounds:
                // thread 1 does so at 1, 51, 101 and 151.
                if (i % 50 == t) ProcessParams::invalidateDecodeCache();
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

// MARK: - Sections

TEST(ProcessParamsSections, EffectiveResetsBypassedSections) {
    ProcessParams params = ProcessParams::defaults();
    // With nothing bypassed there is nothing to reset, so the value equals its effective form.
    EXPECT_EQ(params.effective(), params);

    params.redact.detectEmails = true;
    params.rename.setText("{{describe}}");
    params.rename.setLowercase(true);
    params.rename.textPlacement = ExportTextPlacement::suffix;
    params.rename.number = true;
    params.watermark.enabled = true;
    params.watermarks.enabled = true;
    params.compression.quality = 0.9;
    // Set directly, "compress" takes effect here even though decoding would filter it out of the
    // list.
    params.bypassed = {"redact", "rename", "watermark", "compress"};
    const ProcessParams effective = params.effective();

    RedactParams redact;
    // A bypassed redaction becomes the default with its switch off, so the email detection set
    // above is gone as well.
    redact.enabled = false;
    EXPECT_EQ(effective.redact, redact);
    EXPECT_EQ(effective.rename.text(), "{{original}}");
    EXPECT_FALSE(effective.rename.lowercase());
    EXPECT_EQ(effective.rename.textWhitespace(), ExportTextWhitespace::leave);
    EXPECT_FALSE(effective.rename.enabled);
    // Resetting the name covers its text, case, whitespace and switch. Placement and numbering are
    // left as the user set them.
    EXPECT_EQ(effective.rename.textPlacement, ExportTextPlacement::suffix);
    EXPECT_TRUE(effective.rename.number);
    EXPECT_EQ(effective.watermarks, ProcessParams::defaults().watermarks);
    // Only the watermark list is reset; the single watermark beside it keeps its value.
    EXPECT_EQ(effective.watermark, params.watermark);
    EXPECT_EQ(effective.compression, ProcessParams::defaults().compression);
    EXPECT_TRUE(effective.bypassed.empty());
    // The bypass list is cleared in the result, so applying it a second time changes nothing.
    EXPECT_EQ(effective.effective(), effective);
}

TEST(ProcessParamsSections, TurningOffSections) {
    ProcessParams params = ProcessParams::defaults();
    params.rename.setText("{{name}}-x");
    params.bypassed = {"rename", "location", "crop"};
    ProcessParams turned = params;
    turned.turnOffSections({"rename", "location"});
    // For these two sections turning off only takes their ids out of the bypass list; the template
    // and the export settings stay. "crop" was not named and remains bypassed.
    EXPECT_EQ(turned.bypassed, (SectionIDs{"crop"}));
    EXPECT_EQ(turned.rename, params.rename);
    EXPECT_EQ(turned.exportParams, params.exportParams);

    params = ProcessParams::defaults();
    params.watermarks.watermarks[0].text = "kept";
    turned = params;
    turned.turnOffSections({"watermark"});
    EXPECT_EQ(turned.watermarks, params.watermarks) << "an off list stays";
    params.watermarks.enabled = true;
    turned = params;
    turned.turnOffSections({"watermark"});
    EXPECT_FALSE(turned.watermarks.enabled);
    // A list that was on is replaced and not merely switched off, so the text is lost, whereas an
    // off list above kept it.
    EXPECT_NE(turned.watermarks.watermarks[0].text, "kept");

    params.redact.detectCodes = true;
    turned = params;
    turned.turnOffSections({"redact"});
    EXPECT_FALSE(turned.redact.enabled);
    // Redaction is only switched off, so its chosen detections are still there when it is turned
    // on again.
    EXPECT_TRUE(turned.redact.detectCodes);
}

TEST(ProcessParamsSections, EditingABypassedSectionBringsItBack) {
    ProcessParams previous = ProcessParams::defaults();
    previous.bypassed = {"crop", "resize"};
    ProcessParams changed = previous;
    changed.crop.ratio = "16:9";
    // Only the crop differs from the previous settings, so "crop" leaves the bypass list and
    // "resize" stays.
    EXPECT_EQ(changed.clearingBypassForChangedSections(previous).bypassed, (SectionIDs{"resize"}));
    // The bypass list itself now differs from the previous one. That counts as a deliberate
    // choice, so nothing is cleared even though the crop ratio changed too.
    changed.bypassed = {"crop"};
    EXPECT_EQ(changed.clearingBypassForChangedSections(previous), changed);
}

TEST(ProcessParamsSections, BrowsingInABypassedEffectsOrBordersSectionIsNoEdit) {
    ProcessParams previous = ProcessParams::defaults();
    previous.bypassed = {"effects", "borders"};
    ProcessParams browsed = previous;
    // The filters and the pack shown only steer browsing, so changing them leaves both sections
    // bypassed; the intensity, the border switch and the chosen border further down do count as
    // edits.
    browsed.effects.filter = "blue";
    browsed.effects.packId = "some-pack";
    browsed.border.filter = "white";
    EXPECT_EQ(browsed.clearingBypassForChangedSections(previous).bypassed, previous.bypassed);

    ProcessParams edited = previous;
    edited.effects.intensity = 0.5;
    edited.border.enabled = true;
    EXPECT_TRUE(edited.clearingBypassForChangedSections(previous).bypassed.empty());
    edited = previous;
    edited.border.border = EffectChoice("frame");
    EXPECT_EQ(edited.clearingBypassForChangedSections(previous).bypassed, (SectionIDs{"effects"}));
}

struct ActiveCase {
    const char* name;
    const char* id;
    std::function<void(ProcessParams&)> change;
    bool active;
};

class SectionActive : public ::testing::TestWithParam<ActiveCase> {};

TEST_P(SectionActive, MatchesTheRules) {
    // Each case changes a fresh copy of the defaults, so the verdict depends on that one change.
    ProcessParams params = ProcessParams::defaults();
    GetParam().change(params);
    EXPECT_EQ(params.isSectionActive(GetParam().id), GetParam().active);
}

INSTANTIATE_TEST_SUITE_P(ProcessParamsSections, SectionActive, ::testing::Values(
    ActiveCase{"defaults_compress", "compress", [](ProcessParams&) {}, false},
    ActiveCase{"compress_quality", "compress", [](ProcessParams& p) { p.compression.quality = 0.9; }, true},
    ActiveCase{"location_overwrite", "location", [](ProcessParams& p) { p.exportParams.overwrite = true; }, true},
    ActiveCase{"effect_while_off", "effects", [](ProcessParams& p) { p.effects.effect = EffectChoice("x"); }, true},
    ActiveCase{"effects_switch_alone", "effects", [](ProcessParams& p) { p.effects.enabled = true; }, false},
    ActiveCase{"contrast", "adjustments", [](ProcessParams& p) { p.adjustments.setContrast(1.2); }, true},
    ActiveCase{"contrast_in_tolerance", "adjustments", [](ProcessParams& p) { p.adjustments.setContrast(1.004); }, false},
    ActiveCase{"rotate_full_turn", "rotate", [](ProcessParams& p) { p.rotate = {true, false, false, 360}; }, false},
    ActiveCase{"rotate_100", "rotate", [](ProcessParams& p) { p.rotate = {true, false, false, 100}; }, true},
    ActiveCase{"rotate_auto_off", "rotate", [](ProcessParams& p) { p.rotate = {false, true, false, 90}; }, false},
    ActiveCase{"redact_faces_unsupported", "redact", [](ProcessParams& p) { p.redact.detectFaces = true; }, false},
    ActiveCase{"redact_emails", "redact", [](ProcessParams& p) { p.redact.detectEmails = true; }, true},
    ActiveCase{"rename_flags_only", "rename", [](ProcessParams& p) { p.rename.enabled = true; p.rename.number = true; p.rename.textPlacement = ExportTextPlacement::prefix; }, false},
    ActiveCase{"rename_lowercase", "rename", [](ProcessParams& p) { p.rename.setLowercase(true); }, true},
    ActiveCase{"rename_name_token", "rename", [](ProcessParams& p) { p.rename.setText("{{name}}"); }, true},
    ActiveCase{"borders_on", "borders", [](ProcessParams& p) { p.border.enabled = true; }, true},
    ActiveCase{"watermark_on", "watermark", [](ProcessParams& p) { p.watermarks.enabled = true; }, true},
    ActiveCase{"resize_on", "resize", [](ProcessParams& p) { p.resize.enabled = true; }, true},
    ActiveCase{"privacy_flag", "privacy", [](ProcessParams& p) { p.metadata.gps = !p.metadata.gps; }, true},
    ActiveCase{"unknown_id", "nothing", [](ProcessParams& p) { p.resize.enabled = true; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessParamsSections, EachRowCopiesAndComparesItsOwnPartAlone) {
    // Every section is edited in a way that makes it active, so resetting one of them leaves a
    // visible difference in that section alone.
    ProcessParams edited = copyOf(ProcessParams::defaults());
    edited.compression.quality = 0.9;
    edited.exportParams.overwrite = true;
    edited.rotate = {true, false, false, 100};
    edited.crop.enabled = true;
    edited.resize.enabled = true;
    edited.adjustments.setContrast(1.2);
    edited.effects.effect = EffectChoice("look");
    edited.border.enabled = true;
    edited.watermarks.enabled = true;
    edited.redact.enabled = true;
    edited.redact.detectEmails = true;
    edited.metadata.gps = !edited.metadata.gps;
    edited.rename.setLowercase(true);
    for (const SectionRow& row : sectionRows()) {
        // The lookup must return the table's own entry, not a copy, for the comparison of
        // addresses below is how a row recognizes itself.
        EXPECT_EQ(findSection(row.id), &row);
        ASSERT_TRUE(row.isActive(edited)) << row.id;
        ProcessParams reset = edited;
        // With one section put back, its own row must report different edits and all other rows
        // the same. A row that copied or compared a neighbour's field would show up in this
        // pairing.
        reset.copySection(row.id, ProcessParams::defaults());
        EXPECT_FALSE(row.isActive(reset)) << row.id;
        for (const SectionRow& other : sectionRows())
            EXPECT_EQ(other.sameEdits(reset, edited), &other != &row) << "resetting " << row.id << ", comparing " << other.id;
    }
    EXPECT_EQ(findSection("alttext"), nullptr);
}

TEST(ProcessParamsSections, ActiveSections) {
    ProcessParams params = ProcessParams::defaults();
    EXPECT_FALSE(params.hasActiveSections());
    params.bypassed = {"crop"};
    // A bypassed section counts although nothing in it was edited.
    EXPECT_TRUE(params.hasActiveSections());
    params.bypassed.clear();
    params.exportParams.overwrite = true;
    EXPECT_FALSE(params.hasActiveSections()) << "the location is not asked";
    params.compression.quality = 0.1;
    EXPECT_TRUE(params.hasActiveSections());
}

// The three flags go from the strictest comparison to the loosest, so in this table a true is
// followed only by further trues.
struct CompareCase {
    const char* name;
    std::function<void(ProcessParams&)> change;
    bool encoded, ignoringWritten, rendered;
};

class Comparisons : public ::testing::TestWithParam<CompareCase> {};

TEST_P(Comparisons, LookOnlyAtTheirSections) {
    const ProcessParams a = ProcessParams::defaults();
    // A copy keeps the watermark identifiers, so the change under test is the only difference.
    ProcessParams b = copyOf(a);
    GetParam().change(b);
    EXPECT_EQ(a.sameEncodedOutput(b), GetParam().encoded);
    EXPECT_EQ(a.sameEncodedOutputIgnoringWrittenValues(b), GetParam().ignoringWritten);
    EXPECT_EQ(a.sameRenderedContent(b), GetParam().rendered);
}

// Written metadata values matter only to the strictest comparison; compression and size alter the
// encoded output but not the rendered content; a crop alters all three. Name and destination alter
// none. The bypassed crop compares equal because the sections are compared as they take effect.
INSTANTIATE_TEST_SUITE_P(ProcessParamsSections, Comparisons, ::testing::Values(
    CompareCase{"nothing", [](ProcessParams&) {}, true, true, true},
    CompareCase{"written_values", [](ProcessParams& p) { p.metadata.write.creator = "Ann"; }, false, true, true},
    CompareCase{"keep_flag", [](ProcessParams& p) { p.metadata.gps = !p.metadata.gps; }, false, false, true},
    CompareCase{"compression", [](ProcessParams& p) { p.compression.quality = 0.9; }, false, false, true},
    CompareCase{"resize", [](ProcessParams& p) { p.resize.enabled = true; }, false, false, true},
    CompareCase{"crop", [](ProcessParams& p) { p.crop.enabled = true; }, false, false, false},
    CompareCase{"rename", [](ProcessParams& p) { p.rename.setText("{{name}}-2"); }, true, true, true},
    CompareCase{"export", [](ProcessParams& p) { p.exportParams.overwrite = true; }, true, true, true},
    CompareCase{"bypassed_change", [](ProcessParams& p) { p.crop.enabled = true; p.bypassed = {"crop"}; }, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessParamsSections, BypassedOnBothSidesCompareEqual) {
    ProcessParams a = ProcessParams::defaults();
    a.bypassed = {"crop"};
    ProcessParams b = a;
    // The edit sits behind the bypass on both sides, so neither side's output shows it.
    b.crop.enabled = true;
    EXPECT_TRUE(a.sameEncodedOutput(b));
    EXPECT_TRUE(a.sameEncodedOutputIgnoringWrittenValues(b));
    EXPECT_TRUE(a.sameRenderedContent(b));
}

TEST(ProcessParamsSections, UsesDescriptions) {
    ProcessParams params = ProcessParams::defaults();
    EXPECT_FALSE(params.usesDescriptions());
    params.rename.setText("{{describe}}");
    EXPECT_TRUE(params.usesDescriptions());
    // The template still asks for a description, but a bypassed section has no say.
    params.bypassed = {"rename"};
    EXPECT_FALSE(params.usesDescriptions());
    params.bypassed = {"privacy"};
    // With renaming off, the metadata is the one place left that asks for a description, and its
    // section, "privacy", is bypassed.
    params.rename.enabled = false;
    params.metadata.write.descriptionSource = MetadataWriteParams::DescriptionSource::describe;
    EXPECT_FALSE(params.usesDescriptions());
}
