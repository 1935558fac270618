// The watched-folder record, the ledger and the path rules: what is stored, what is an input.

#include "Pluff/WatchedFolders/WatchedFolder.h"
#include "Pluff/WatchedFolders/WatchedFolderLedger.h"
#include "Pluff/WatchedFolders/WatchedPaths.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;

// Checks how watched-folder records and the ledger survive a trip through JSON, and which paths
// count as inputs. The record tests decode hand-written text, compare the fields and encode again.
// The ledger tests do the same in memory, then through files in a scratch directory. The path
// tests hand names, components and extended attributes to free functions, with nothing watching.
// The larger rule sets run as tables of named cases, so a failure names its row. The fixed id lets
// expected JSON be spelled out; tests that merely need two ids to differ, or one to match itself,
// draw a random one.
const char* const folderID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// The stored text has just the required keys, so each later expectation shows a default filled in
// by decoding. The bookmark travels as base64 text and comes back as raw bytes.
TEST(WatchedFolderRecord, MissingKeysTakeTheirDefaultsAndWritingAddsThemButNoPreset) {
    const std::string stored = std::string(R"([{"id":")") + folderID + R"(","bookmark":"L2EvSW4=","path":"/a/In"}])";
    DecodedWatchedFolders list = decodeWatchedFolders(stored);
    ASSERT_EQ(list.folders.size(), 1u);
    const WatchedFolder& folder = list.folders[0];
    EXPECT_EQ(folder.id.text(), folderID);
    EXPECT_EQ(folder.bookmark, QByteArray("/a/In"));
    EXPECT_TRUE(folder.enabled);
    EXPECT_EQ(folder.output, WatchedFolder::Output::subfolder);
    EXPECT_EQ(folder.subfolderName, "Pluffed");
    EXPECT_FALSE(folder.includesSubfolders);
    EXPECT_FALSE(folder.presetID);

    // Comparing the whole text also pins the order of the keys, and shows that an unset preset
    // leaves its key out instead of writing null.
    EXPECT_EQ(encodeWatchedFolders(list.folders),
              std::string(R"([{"id":")") + folderID +
                  R"(","bookmark":"L2EvSW4=","path":"/a/In","enabled":true,"output":"subfolder",)"
                  R"("subfolderName":"Pluffed","includesSubfolders":false}])");
    // A preset and an output other than the default are set before the second trip, because a
    // decoder that fell back to defaults would otherwise go unnoticed.
    WatchedFolder withPreset = folder;
    withPreset.presetID = "P1";
    withPreset.output = WatchedFolder::Output::presetFolder;
    EXPECT_EQ(decodeWatchedFolders(encodeWatchedFolders({withPreset})).folders[0], withPreset);
}

struct RecordCase {
    const char* name;
    const char* extra; // JSON members after the required ones
    bool readable;
    // Compared when the record is readable; the unreadable cases leave it as {}.
    WatchedFolder::Output output;
};

class RecordReading : public ::testing::TestWithParam<RecordCase> {};

// The tested record stands before a good one, so a decoder that stops at the first bad record
// would lose "/b". A readable case gives 2 folders and 0 dropped, an unreadable one gives 1 and 1.
TEST_P(RecordReading, ReadsOrDropsTheOneRecord) {
    const std::string good = std::string(R"({"id":")") + folderID + R"(","bookmark":"","path":"/b"})";
    const std::string tested = std::string(R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","bookmark":"","path":"/a")") +
                               GetParam().extra + "}";
    DecodedWatchedFolders list = decodeWatchedFolders("[" + tested + "," + good + "]");
    ASSERT_EQ(list.folders.size(), GetParam().readable ? 2u : 1u);
    EXPECT_EQ(list.dropped, GetParam().readable ? 0u : 1u);
    EXPECT_EQ(list.folders.back().path, "/b") << "the other record is kept";
    if (GetParam().readable) {
        // Index 0 is the tested record here; had it been dropped, the good record would have moved
        // into its place.
        EXPECT_EQ(list.folders[0].output, GetParam().output);
    }
}

// An output that is unknown or of the wrong type falls back to the subfolder and keeps the record,
// while a wrong type in the other members drops it. The bookmark case repeats a key the record
// already has, so it relies on the later value being the one that is read.
INSTANTIATE_TEST_SUITE_P(
    WatchedFolderRecord, RecordReading,
    ::testing::Values(RecordCase{"unknown_output_text", R"(,"output":"elsewhere")", true, WatchedFolder::Output::subfolder},
                      RecordCase{"numeric_output", R"(,"output":3)", true, WatchedFolder::Output::subfolder},
                      RecordCase{"known_output", R"(,"output":"replaceOriginals")", true,
                                 WatchedFolder::Output::replaceOriginals},
                      RecordCase{"text_in_enabled", R"(,"enabled":"yes")", false, {}},
                      RecordCase{"number_in_subfolder_name", R"(,"subfolderName":4)", false, {}},
                      RecordCase{"bookmark_not_base64", R"(,"bookmark":"%%%")", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A record without its id or its bookmark costs that record alone and is counted in dropped. Text
// that is not a JSON array at all throws, since there is no list to keep anything from.
TEST(WatchedFolderRecord, RequiredKeysAndTheListItself) {
    EXPECT_EQ(decodeWatchedFolders(R"([{"bookmark":"","path":"/a"}])").dropped, 1u) << "no id";
    EXPECT_EQ(decodeWatchedFolders(std::string(R"([{"id":")") + folderID + R"(","path":"/a"}])").dropped, 1u);
    EXPECT_THROW(decodeWatchedFolders(R"({"folders":[]})"), Error);
    EXPECT_THROW(decodeWatchedFolders("not json"), Error);
}

TEST(WatchedFolderRecord, AnEmptySubfolderNameStaysButTheEffectiveNameIsTheDefault) {
    WatchedFolder folder;
    folder.subfolderName = "";
    EXPECT_EQ(decodeWatchedFolders(encodeWatchedFolders({folder})).folders[0].subfolderName, "");
    // Blank names, a name that would climb to the parent folder, and one made up of separators
    // alone leave nothing usable, so the default steps in.
    for (const char* name : {"", "   ", "..", "/:\\"}) {
        folder.subfolderName = name;
        EXPECT_EQ(folder.effectiveSubfolderName(), "Pluffed") << name;
    }
    // Outer spaces are trimmed and the separator is taken out without a replacement, which turns "
    // Out/Put " into "OutPut" and keeps the result a single folder name.
    folder.subfolderName = " Out/Put ";
    EXPECT_EQ(folder.effectiveSubfolderName(), "OutPut");
}

TEST(WatchedFolderLedger, ReadsTheAlternatingMapsAndLeavesOutWhatIsAbsent) {
    EXPECT_EQ(decodeLedger("{}"), WatchedFolderLedger{});
    // Maps keyed by an id are stored as one flat array: id, map, id, map. Members the decoder
    // doesn't know, at the top or inside a fingerprint, are skipped, the two numbers may come in
    // either order, and 2.0 and 1e3 are read as 2 and 1000.
    const std::string text = std::string(R"({"folders":[")") + folderID +
                             R"(",{"a.jpg":{"size":12,"modified":7.25,"later":[{"x":[]}]},"b.jpg":{"modified":1e3,"size":2.0}}],)"
                             R"("written by":{"a later":["version"]}})";
    WatchedFolderLedger ledger = decodeLedger(text);
    const Uuid id = *Uuid::parse(folderID);
    EXPECT_EQ(ledger.fingerprint("a.jpg", id), (WatchedFileFingerprint{12, 7.25}));
    EXPECT_EQ(ledger.fingerprint("b.jpg", id), (WatchedFileFingerprint{2, 1000}));
    EXPECT_TRUE(ledger.outputs.empty());

    // The "." in this path is gone when it is read back below, so outputs are kept in a tidied
    // form.
    ledger.setOutput("/in/Pluffed/./a.jpg", "a.jpg", id);
    // Quotes, a backslash, accented letters and a line break all need correct escaping to survive
    // the trip. The size of 2^60 and the fractional time below ask the same of the numbers.
    ledger.setOutput("/in/Pluffed/\"quoted\" \\ \u00e9t\u00e9\n.jpg", "b.jpg", id);
    ledger.setFingerprint({std::uint64_t(1) << 60, 788918400.123456789}, "Sub/c d.jpg", Uuid::random());
    EXPECT_EQ(ledger.previousOutput("a.jpg", id), fs::path("/in/Pluffed/a.jpg"));
    EXPECT_EQ(decodeLedger(encodeLedger(ledger)), ledger);
    // Two ids have fingerprints by now, the fixed one and a random one, and each takes two places
    // in the array: 2 × 2 = 4.
    EXPECT_EQ(parseJson(encodeLedger(ledger)).at("folders").size(), 4u) << "JSON any reader takes";

    // Each text breaks one rule and must throw: a map in the wrong shape, an id that can't be
    // parsed or has no map after it, a fingerprint with a member missing or of the wrong kind, or
    // text that ends early. A size of 1.5 is refused although 2.0 is accepted above. The id is
    // written out because adjacent literals can be joined but a variable can't.
    for (const char* broken :
         {R"({"folders":{}})", R"({"folders":null})", R"([])", R"("ledger")", R"({"folders":["not an id",{}]})",
          R"({"folders":[")" "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" R"("]})",
          R"({"outputs":[")" "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" R"(",{"a":1}]})",
          R"({"folders":[")" "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" R"(",{"a":{"size":1}}]})",
          R"({"folders":[")" "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" R"(",{"a":{"size":-1,"modified":0}}]})",
          R"({"folders":[")" "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" R"(",{"a":{"size":1.5,"modified":0}}]})",
          R"({"folders":[")" "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" R"(",{"a":{"size":1,"modified":"now"}}]})",
          R"({"folders":[")" "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" R"(",{"a":"b"}]})", R"({"folders":[)"})
        EXPECT_THROW(decodeLedger(broken), Error) << broken;
}

TEST(WatchedFolderLedger, PruneKeepsOnlyTheListedInputsAndOtherOutputsLeaveOneOut) {
    const Uuid id = Uuid::random();
    WatchedFolderLedger ledger;
    // The answer tells whether anything was removed, so an id the ledger has never seen gives
    // false.
    EXPECT_FALSE(ledger.prune(id, {}));
    ledger.setFingerprint({1, 1}, "a.jpg", id);
    ledger.setFingerprint({2, 2}, "b.jpg", id);
    ledger.setOutput("/in/Pluffed/A.jpg", "a.jpg", id);
    ledger.setOutput("/in/Pluffed/b.jpg", "b.jpg", id);
    // The input's own output is left out, and the rest come back normalized: "A.jpg" is listed as
    // "a.jpg", ready to compare with other normalized paths.
    EXPECT_EQ(ledger.otherOutputs(id, "b.jpg"), (std::set<std::string>{"/in/pluffed/a.jpg"}));
    EXPECT_FALSE(ledger.prune(id, {"a.jpg", "b.jpg"}));
    EXPECT_TRUE(ledger.prune(id, {"a.jpg"}));
    EXPECT_FALSE(ledger.fingerprint("b.jpg", id));
    EXPECT_FALSE(ledger.previousOutput("b.jpg", id));
    EXPECT_TRUE(ledger.prune(id, {}));
    // at() would throw if prune had erased the id together with its last entry.
    EXPECT_TRUE(ledger.folders.at(id).empty()) << "an emptied map stays";
    EXPECT_TRUE(ledger.outputs.at(id).empty());
}

TEST(WatchedFolderLedger, AMissingOrDamagedFileIsAnEmptyLedger) {
    test::ScratchDir dir;
    EXPECT_EQ(loadLedger(dir / "missing.json"), WatchedFolderLedger{});
    // decodeLedger throws on a map of the wrong type, but loadLedger turns that into an empty
    // ledger, so a damaged file doesn't stop its caller.
    test::writeFile(dir / "damaged.json", "{\"folders\": 3}");
    EXPECT_EQ(loadLedger(dir / "damaged.json"), WatchedFolderLedger{});
    WatchedFolderLedger ledger;
    ledger.setFingerprint({5, 0.5}, "Sub/x.png", Uuid::random());
    // The folder "deeper" doesn't exist yet; saving has to create it.
    ASSERT_NO_THROW(saveLedger(ledger, dir / "deeper" / "ledger.json"));
    EXPECT_EQ(loadLedger(dir / "deeper" / "ledger.json"), ledger);
}

TEST(WatchedFileFingerprint, OnlyRegularFilesHaveOne) {
    test::ScratchDir dir;
    test::writeFile(dir / "a.jpg", "12345");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
    auto print = fingerprint(dir / "a.jpg");
    ASSERT_TRUE(print);
    EXPECT_EQ(print->size, 5u);
    EXPECT_GT(print->modified, 0) << "seconds since 2001";
    EXPECT_EQ(fingerprint(dir / "link.jpg"), print) << "a link to a file is followed";
    EXPECT_FALSE(fingerprint(dir / "folder"));
    EXPECT_FALSE(fingerprint(dir / "missing.jpg"));
}

TEST(WatchedPaths, RelativeComponentsBelowTheRootOnly) {
    test::ScratchDir dir;
    fs::create_directories(dir / "In" / "Sub");
    // "Input" begins with the letters of "In", so a comparison of plain text prefixes would
    // wrongly place its files below the root.
    fs::create_directories(dir / "Input");
    fs::create_directory_symlink(dir / "In", dir / "Link");
    const fs::path root = dir / "In";
    EXPECT_EQ(relativeComponents(root / "x.jpg", root), (std::vector<std::string>{"x.jpg"}));
    EXPECT_EQ(relativeComponents(root / "Sub" / "y.png", root), (std::vector<std::string>{"Sub", "y.png"}));
    // The ".." is resolved before comparing: In/Sub/../z.png is In/z.png, which leaves one
    // component.
    EXPECT_EQ(relativeComponents(root / "Sub" / ".." / "z.png", root), (std::vector<std::string>{"z.png"}));
    // The root itself gives no value at all, not an empty list.
    EXPECT_FALSE(relativeComponents(root, root));
    EXPECT_FALSE(relativeComponents(dir / "Input" / "x.jpg", root));
    EXPECT_FALSE(relativeComponents(dir / "x.jpg", root));
    EXPECT_EQ(relativeComponents(root / "x.jpg", dir / "Link"), (std::vector<std::string>{"x.jpg"}))
        << "a root given through a link matches files reached through its target";
    EXPECT_EQ(inputKey({"Holiday", "Beach", "IMG_1.jpg"}), "Holiday/Beach/IMG_1.jpg");
}

struct EligibilityCase {
    const char* name;
    const char* path; // below the root, "/" between components
    bool includesSubfolders;
    WatchedFolder::Output output;
    bool eligible;
};

class Eligibility : public ::testing::TestWithParam<EligibilityCase> {};

TEST_P(Eligibility, DecidesWhetherAFileMayBeAnInput) {
    WatchedFolder folder;
    folder.includesSubfolders = GetParam().includesSubfolders;
    folder.output = GetParam().output;
    // Spelled with a capital so that the "results" and "RESULTS" rows show the comparison ignoring
    // case.
    folder.subfolderName = "Results";
    std::vector<std::string> components;
    // Iterating a path yields its parts, so "Sub/y.png" becomes {"Sub", "y.png"}, the form
    // relativeComponents returns.
    for (const fs::path& part : fs::path(GetParam().path)) components.push_back(part.string());
    EXPECT_EQ(isEligible(components, folder, {{"Exports"}}), GetParam().eligible);
}

constexpr auto sub = WatchedFolder::Output::subfolder;
constexpr auto replace = WatchedFolder::Output::replaceOriginals;

// Refused files inside folders have subfolders switched on, apart from the row about depth itself;
// otherwise depth alone would refuse them and hide the rule being tested. Package and excluded
// names count for folders, not for the file at the end, so "a.key.jpg" and a file called "Exports"
// pass. The output subfolder's name is barred just while results go there: with replaced originals
// it is an ordinary folder.
INSTANTIATE_TEST_SUITE_P(
    WatchedPaths, Eligibility,
    ::testing::Values(EligibilityCase{"top_level", "y.png", false, sub, true},
                      EligibilityCase{"below_without_subfolders", "Sub/y.png", false, sub, false},
                      EligibilityCase{"below_with_subfolders", "Sub/y.png", true, sub, true},
                      EligibilityCase{"hidden_file", ".DS_Store", true, sub, false},
                      EligibilityCase{"inside_hidden_folder", "Sub/.hidden/a.jpg", true, sub, false},
                      EligibilityCase{"inside_package", "Photos Library.photoslibrary/x.jpg", true, sub, false},
                      EligibilityCase{"package_name_on_a_file", "a.key.jpg", true, sub, true},
                      EligibilityCase{"download", "a.jpg.download", false, sub, false},
                      EligibilityCase{"partial_any_case", "a.JPG.Part", false, sub, false},
                      EligibilityCase{"temporary", "b.tmp", false, sub, false},
                      EligibilityCase{"output_subfolder", "results/a.jpg", true, sub, false},
                      EligibilityCase{"output_subfolder_deeper", "Sub/RESULTS/a.jpg", true, sub, false},
                      EligibilityCase{"output_name_when_replacing", "results/a.jpg", true, replace, true},
                      EligibilityCase{"excluded_folder", "Exports/a.jpg", true, sub, false},
                      EligibilityCase{"file_named_like_excluded", "Exports", true, sub, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WatchedPaths, NormalizedPathsCompareCaseAndCompositionAlike) {
    EXPECT_EQ(normalizedPath("/In/./Pluffed/../Pluffed/A.JPG"), "/in/pluffed/a.jpg");
    // The first name spells its accented letter as "e" plus a combining accent, the second as one
    // code point. Both must give the same text, or one file could look like two.
    EXPECT_EQ(normalizedPath("/In/Cafe\xCC\x81.jpg"), normalizedPath("/in/caf\xC3\xA9.JPG"));
}

TEST(WatchedPaths, ImageFilesAreKnownByTheirExtension) {
    for (const char* name : {"a.jpg", "a.JPEG", "a.png", "a.heic", "a.webp", "a.tif", "a.gif", "a.avif"})
        EXPECT_TRUE(isImageFile(name)) << name;
    // The last extension decides, so "a.jpg.zip" is no image. None of these files exist; the name
    // alone is judged.
    for (const char* name : {"a.txt", "a", "a.pdf", "notes.md", "a.jpg.zip"}) EXPECT_FALSE(isImageFile(name)) << name;
}

TEST(WatchedPaths, TheMarkerReadsBackAsTextAndEmptyIsNone) {
    test::ScratchDir dir;
    test::writeFile(dir / "a.jpg", "x");
    EXPECT_FALSE(readWatchedMarker(dir / "a.jpg"));
    ASSERT_TRUE(writeWatchedMarker(dir / "a.jpg", "PRESET-1"));
    EXPECT_EQ(readWatchedMarker(dir / "a.jpg"), "PRESET-1");
    // Set directly on the file, to test the reader apart from what writeWatchedMarker would store.
    ASSERT_EQ(::setxattr((dir / "a.jpg").c_str(), watchedMarkerAttribute, "", 0, 0), 0);
    EXPECT_FALSE(readWatchedMarker(dir / "a.jpg")) << "zero bytes read as none";
    // The byte 0xFF can't occur in UTF-8 and is read as the replacement character, with its
    // neighbours kept. The array has no terminator, hence the explicit length of 3. The expected
    // literal is split before "b" because that letter would otherwise be taken as part of the hex
    // escape.
    const char invalid[] = {'a', char(0xFF), 'b'};
    ASSERT_EQ(::setxattr((dir / "a.jpg").c_str(), watchedMarkerAttribute, invalid, 3, 0), 0);
    EXPECT_EQ(readWatchedMarker(dir / "a.jpg"), "a\xEF\xBF\xBD" "b");
    EXPECT_FALSE(writeWatchedMarker(dir / "missing.jpg", "P"));
}

TEST(WatchedPaths, AnEarlierOutputsPlaceIsReusedOnlyInThePlannedFolderAndWhenNoOtherInputHasIt) {
    const fs::path planned = "/in/Pluffed/a-1.webp";
    // The earlier output gives the name and the planned path gives the extension: "a.jpg" and
    // "a-1.webp" make "a.webp".
    EXPECT_EQ(reusableOutputURL(planned, fs::path("/in/Pluffed/a.jpg"), {}), fs::path("/in/Pluffed/a.webp"));
    EXPECT_FALSE(reusableOutputURL(planned, std::nullopt, {}));
    EXPECT_FALSE(reusableOutputURL(planned, fs::path("/in/Other/a.jpg"), {}));
    // The taken paths are normalized and are compared with the new place, "a.webp", not with the
    // earlier "a.jpg".
    EXPECT_FALSE(reusableOutputURL(planned, fs::path("/in/Pluffed/a.jpg"), {"/in/pluffed/a.webp"}));
}

} // namespace
} // namespace pluff
