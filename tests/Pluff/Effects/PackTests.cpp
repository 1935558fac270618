/*
 * Tests a pack file from the bytes up: sealing and opening plain data, saving and opening whole
 * packs, then the pack's JSON and the editing of its effects. samplePack supplies a pack with an
 * effect, a texture and a sound track, and otherKey a key that must not open what the default key
 * sealed. Packs are compared by their JSON, because sealing the same pack twice gives different
 * bytes. Refusals arrive as Error, whose kind tells an unreadable pack from one that was not
 * saved.
 */
#include "Pluff/Effects/PackSealing.h"
#include "Pluff/Effects/PluffPack.h"

#include "tests/Pluff/Effects/EffectTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace pluff {
namespace {

using namespace test;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A file that cannot be opened reads as no bytes and raises no error.
Bytes readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Differs from the default key in a single bit, the closest a wrong key can come.
PackSealingKey otherKey() {
    PackSealingKey key = defaultPackSealingKey();
    key[0] ^= 1;
    return key;
}

// ---- sealing

TEST(PackSealing, OpensWhatItSealedWithANewNonceEachTime) {
    const Bytes plain = bytesOf(R"({"id":"pack"})");
    const Bytes first = sealPackData(plain, defaultPackSealingKey());
    const Bytes second = sealPackData(plain, defaultPackSealingKey());
    // Sealing puts 12 bytes in front, which are new each time, and 16 more around the data: the 13
    // bytes of this text become 41.
    EXPECT_EQ(first.size(), 12 + plain.size() + 16);
    EXPECT_NE(Bytes(first.begin(), first.begin() + 12), Bytes(second.begin(), second.begin() + 12));
    EXPECT_EQ(openSealedPackData(first, defaultPackSealingKey()), plain);
    EXPECT_EQ(openSealedPackData(second, defaultPackSealingKey()), plain);
    // Empty data is valid and opens as empty, so an empty result is no sign of failure; a refusal
    // throws.
    EXPECT_TRUE(openSealedPackData(sealPackData({}, defaultPackSealingKey()), defaultPackSealingKey()).empty());
}

TEST(PackSealing, RefusesEveryChangedByteAWrongKeyAndShortData) {
    const Bytes sealed = sealPackData(bytesOf("a small pack of looks"), defaultPackSealingKey());
    // Covers the whole sealed form, the leading 12 bytes and the added 16 as well as the data
    // between.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        Bytes changed = sealed;
        changed[i] ^= 0x40;
        EXPECT_THROW(openSealedPackData(changed, defaultPackSealingKey()), Error) << "byte " << i;
    }
    EXPECT_THROW(openSealedPackData(sealed, otherKey()), Error);
    EXPECT_THROW(openSealedPackData(Bytes(sealed.begin(), sealed.end() - 1), defaultPackSealingKey()), Error);
    // One byte less than the 28 that sealed empty data takes.
    EXPECT_THROW(openSealedPackData(Bytes(27, 0), defaultPackSealingKey()), Error);
    try {
        openSealedPackData(Bytes(5, 0), defaultPackSealingKey());
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "packUnreadable");
    }
}

// Two hex digits make one byte, so "aa" gives 0xaa, and upper and lower case are equal. Text of
// another length or with other letters gives no key instead of throwing.
TEST(PackSealing, KeysFromTheSettingsText) {
    const std::string hex(64, 'a');
    ASSERT_TRUE(packSealingKeyFromHex(hex));
    EXPECT_EQ((*packSealingKeyFromHex(hex))[0], 0xaa);
    EXPECT_EQ(packSealingKeyFromHex(std::string(64, 'A')), packSealingKeyFromHex(hex));
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(62, 'a') + "zz", std::string()})
        EXPECT_FALSE(packSealingKeyFromHex(bad)) << bad;
}

// ---- packs and their files

std::shared_ptr<PluffPack> samplePack() {
    // One filter carries settings and a curve of its own and the other has neither, so a round
    // trip meets both forms.
    auto look = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1})", IntensityCurve{{0, 0}, {0.5, 1}}},
                            {FilterName::OVFilterBlur}});
    look->setName("Bright");
    auto pack = std::make_shared<PluffPack>(PackEffectType::effect, "Summer", std::vector{look});
    pack->setSubTitle("Warm looks");
    auto texture = std::make_shared<Texture>("Dust", "dust.png");
    texture->setTags({"dust", "grain"});
    texture->setImageData(TextureBytes{1, 2, 3});
    pack->addTextures({texture});
    auto track = std::make_shared<SoundTrack>();
    track->setDisplayName("Waves");
    track->setSoundTrackData(Bytes{9, 8, 7});
    pack->setSoundTracks({track});
    return pack;
}

TEST(PluffPackFile, ASavedPackOpensEqual) {
    ScratchDir dir;
    auto pack = samplePack();
    const auto path = dir / "Summer.pluffEffectPack";
    pack->save(path);
    // Saving to a path makes it the pack's own file, which a later save() without a path uses.
    EXPECT_EQ(pack->packURL(), path);

    auto opened = PluffPack::open(path, PackLocation::installed);
    EXPECT_EQ(opened->toJson(), pack->toJson());
    EXPECT_EQ(opened->location(), PackLocation::installed);
    EXPECT_EQ(opened->packURL(), path);
    ASSERT_EQ(opened->effects().size(), 1u);
    // The effects share the pack's library and draw.
    EXPECT_EQ(opened->effects()[0]->textures(), opened->textures());
    EXPECT_EQ(opened->textures()->texture("Dust")->tags(), (std::vector<std::string>{"dust", "grain"}));
    const Image input = testPicture(16, 12);
    // The opened effect must visibly change the picture, which equal JSON alone would not show.
    EXPECT_GT(maxDifference(opened->effects()[0]->apply(input, 1), input), 10);

    // Saving again replaces the file with a new seal of the same pack.
    const Bytes before = readAll(path);
    // Takes no path: open has already set the file.
    opened->save();
    EXPECT_NE(readAll(path), before);
    EXPECT_EQ(PluffPack::open(path, PackLocation::installed)->toJson(), pack->toJson());
}

TEST(PluffPackFile, DamagedForeignAndMissingFilesAreRefusedWithAMessage) {
    ScratchDir dir;
    const auto path = dir / "Summer.pluffEffectPack";
    auto pack = samplePack();
    pack->save(path);
    Bytes flipped = readAll(path);
    // One changed bit in the middle of the file is enough to make it unreadable.
    flipped[flipped.size() / 2] ^= 1;
    writeAll(dir / "flipped.pluffEffectPack", flipped);
    writeAll(dir / "foreign.pluffEffectPack", pack->sealedData(otherKey()));
    // Properly sealed with the right key, so the refusal can only come from the content, which has
    // no id. It is reported with the same kind as a broken seal.
    const std::string notAPack = R"({"name":"no id"})";
    writeAll(dir / "notapack.pluffEffectPack", sealPackData(bytesOf(notAPack), defaultPackSealingKey()));
    writeAll(dir / "empty.pluffEffectPack", {});

    for (const char* name : {"flipped", "foreign", "notapack", "empty"}) {
        try {
            PluffPack::open(dir / (std::string(name) + ".pluffEffectPack"), PackLocation::installed);
            ADD_FAILURE() << name << " opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "packUnreadable") << name;
            // The message has to name the file in curly quotes, so that a user with several packs
            // can tell which one failed.
            EXPECT_NE(std::string(e.what()).find(std::string("“") + name + ".pluffEffectPack”"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(PluffPack::open(dir / "missing.pluffEffectPack", PackLocation::installed), Error);
}

TEST(PluffPackFile, AFailedSaveLeavesTheOldFileAndSaysSo) {
    ScratchDir dir;
    auto pack = samplePack();
    EXPECT_THROW(pack->save(), Error); // no file yet
    const auto path = dir / "Summer.pluffEffectPack";
    pack->save(path);
    const Bytes before = readAll(path);
    // With the new name a successful write would differ in content, so equal bytes below show that
    // the old file was left alone.
    pack->setName("Renamed");
    try {
        pack->save(dir / "no such folder" / "x.pluffEffectPack");
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "packNotSaved");
    }
    EXPECT_EQ(readAll(path), before);
    // The failed path was not taken over, so save() without a path still goes to the old file.
    EXPECT_EQ(pack->packURL(), path);
}

TEST(PluffPackFile, APreviewMarksEveryEffectInTheFileOnly) {
    ScratchDir dir;
    auto pack = samplePack();
    // A second effect, so that marking only the first would be noticed.
    pack->addNewEffect();
    const auto packFile = dir / "Summer.pluffEffectPack";
    pack->save(packFile);
    // Taken before the preview is written, to show later that the marks reached only the file.
    const Json before = pack->toJson();

    const auto previewFile = dir / "Summer.pluffEffectPreview";
    pack->savePreview(previewFile);
    // The loaded pack is as it was, its own file too.
    EXPECT_EQ(pack->toJson(), before);
    EXPECT_FALSE(pack->isPreview());
    EXPECT_EQ(pack->packURL(), packFile);

    auto preview = PluffPack::open(previewFile, PackLocation::preview);
    EXPECT_TRUE(preview->isPreview());
    ASSERT_EQ(preview->effects().size(), 2u);
    for (const auto& effect : preview->effects()) EXPECT_TRUE(effect->isPreviewOnly()) << effect->name();
    // Apart from the marks it is the same pack, and the mark is kept through the effect's JSON.
    Json unmarked = preview->toJson();
    // Each mark is checked and then taken out; what is left must equal the pack's JSON from
    // before.
    for (Json& effect : unmarked["effects"]) {
        EXPECT_EQ(effect["previewOnly"], true);
        effect.erase("previewOnly");
    }
    EXPECT_EQ(unmarked, before);
    EXPECT_FALSE(PluffPack::open(packFile, PackLocation::installed)->isPreview());

    // A failed preview save says so and leaves an earlier preview.
    const Bytes earlier = readAll(previewFile);
    EXPECT_THROW(pack->savePreview(dir / "no such folder" / "x.pluffEffectPreview"), Error);
    EXPECT_EQ(readAll(previewFile), earlier);
}

TEST(PluffPackJson, RequiresAnIdAndAListOfEffects) {
    // The smallest JSON that opens. A missing type means effect, and a texture library exists even
    // though none is listed.
    auto minimal = PluffPack::fromJson(Json::parse(R"({"id":"p","effects":[]})"), PackLocation::bundle);
    EXPECT_EQ(minimal->type(), PackEffectType::effect);
    EXPECT_TRUE(minimal->textures());
    EXPECT_TRUE(minimal->soundTracks().empty());
    // Apart from the first two, which lack the id or the list of effects, each entry has both and
    // breaks one other thing: the kind of the list, the type, a sound track with only a name, or a
    // texture id that is no UUID.
    for (const char* bad : {R"({"effects":[]})", R"({"id":"p"})", R"({"id":"p","effects":{}})", R"({"id":"p","effects":[],"type":"frames"})",
                            R"({"id":"p","effects":[],"soundTracks":[{"displayName":"x"}]})",
                            R"({"id":"p","effects":[],"textures":[{"id":"not a uuid"}]})"})
        EXPECT_THROW(PluffPack::fromJson(Json::parse(bad), PackLocation::installed), Error) << bad;
}

TEST(PluffPack, DuplicatesGetNewIdsSoRemovingOneKeepsTheOther) {
    auto pack = samplePack();
    const auto original = pack->effects()[0];
    auto copy = pack->duplicateEffect(*original);
    EXPECT_EQ(copy->name(), "Bright Copy");
    EXPECT_NE(copy->id(), original->id());
    // The filters inside get new ids too, so nothing in the copy can be mistaken for its source by
    // id.
    EXPECT_NE(copy->filters()[0]->id(), original->filters()[0]->id());
    // The texture library is shared with the pack, not duplicated.
    EXPECT_EQ(copy->textures(), pack->textures());
    pack->removeEffect(*copy);
    ASSERT_EQ(pack->effects().size(), 1u);
    EXPECT_EQ(pack->effects()[0]->id(), original->id());

    auto added = pack->addNewEffect();
    EXPECT_EQ(added->name(), "New Effect");
    EXPECT_EQ(added->textures(), pack->textures());
    EXPECT_EQ(pack->effects().size(), 2u);
}

} // namespace
} // namespace pluff
