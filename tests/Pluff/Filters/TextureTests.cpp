/*
 * Checks textures one by one, the library that holds them, and the seeded picking of a random
 * texture by tag. The library keeps a list and an index by name; tag lookups must follow the index
 * through renames, removals and equal names. Single textures are followed from raw bytes to a
 * decoded picture, a size text, a log message and JSON. A picker takes effect through a scoped
 * binding, which randomTexture() consults, so picks repeat for one seed and stay separate between
 * threads.
 */
#include "Pluff/Filters/Texture.h"

#include "tests/Pluff/Filters/FilterTestSupport.h"
#include "tests/Support/TestSupport.h"

#include "PluffCore/Base/Log.h"

#include <gtest/gtest.h>

#include <thread>

namespace pluff {
namespace {

// Encodes a real picture, so that the tests get bytes which decode to a known size.
TextureBytes pngBytes(std::int64_t width, std::int64_t height) {
    Image picture = test::solidImage(width, height, {90, 120, 150, 255});
    void* buffer = nullptr;
    std::size_t length = 0;
    picture.vips().write_to_buffer(".png", &buffer, &length);
    // libvips allocates the buffer and leaves it to the caller, so the bytes are copied out before
    // g_free() releases it.
    TextureBytes bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return bytes;
}

std::shared_ptr<Texture> tagged(std::string name, std::vector<std::string> tags) {
    auto t = std::make_shared<Texture>(name, name + ".png");
    t->setTags(std::move(tags));
    return t;
}

// Case counts in a tag: "dust" finds only Dust B, "DUST" finds nothing, and "Dust" and "dust" are
// listed as two tags. A tag without textures yields a null pick, so callers must check before they
// use it.
TEST(Textures, TagsMatchExactly) {
    Textures library({tagged("Dust A", {"Dust"}), tagged("Dust B", {"dust", "paper"})});
    auto found = library.textures("dust");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->displayName(), "Dust B");
    EXPECT_TRUE(library.textures("DUST").empty());
    EXPECT_EQ(library.randomTexture("none at all"), nullptr);
    EXPECT_EQ(library.allTags(), (std::set<std::string>{"Dust", "dust", "paper"}));
}

TEST(Textures, ALaterEqualNameWinsTheIndex) {
    auto first = tagged("Leak", {"a"});
    auto second = tagged("Leak", {"b"});
    Textures library({first, second});
    EXPECT_EQ(library.texture("Leak"), second);
    EXPECT_EQ(library.texturesDict().size(), 1u);
    // Only textures in the index lend their tags.
    EXPECT_EQ(library.allTags(), (std::set<std::string>{"b"}));
}

// The same object stands in the list twice. Removing it must take out both entries, yet announce
// the change a single time.
TEST(Textures, RemoveDropsTheNameAndEveryEntryWithTheId) {
    auto leak = tagged("Leak", {});
    auto dust = tagged("Dust", {});
    Textures library({leak, dust, leak});
    int announcements = 0;
    QObject::connect(&library, &Textures::changed, [&] { ++announcements; });
    library.remove(*leak);
    EXPECT_EQ(library.textures().size(), 1u);
    EXPECT_EQ(library.texture("Leak"), nullptr);
    EXPECT_EQ(library.texture("Dust"), dust);
    EXPECT_EQ(announcements, 1);
}

TEST(Textures, RemoveAfterARenameLeavesNoStaleNameAndUncoversAShadowedOne) {
    // regression: removing a texture renamed since the last index rebuild left its old name behind.
    auto grain = tagged("Grain", {"noise"});
    auto dust = tagged("Dust", {"speck"});
    auto shadowed = tagged("Leak", {"warm"});
    auto leak = tagged("Leak", {"cold"});
    Textures library({grain, dust, shadowed, leak});
    // The index was built while the texture was called "Grain", so remove() can't rely on the
    // current name to find its entry.
    grain->setDisplayName("Film");
    library.remove(*grain);
    EXPECT_EQ(library.texture("Grain"), nullptr);
    EXPECT_EQ(library.texture("Film"), nullptr);
    // "warm" is absent because its texture is still hidden behind the later "Leak"; removing that
    // one below brings "warm" in and takes "cold" out.
    EXPECT_EQ(library.allTags(), (std::set<std::string>{"cold", "speck"}));

    library.remove(*leak);
    EXPECT_EQ(library.texture("Leak"), shadowed);
    EXPECT_EQ(textureChoices(&library, TextureSearchType::name), (std::vector<std::string>{"Dust", "Leak"}));
    EXPECT_EQ(textureChoices(&library, TextureSearchType::tag), (std::vector<std::string>{"speck", "warm"}));
}

// The third texture takes the name "b" from the first, so "z" drops out and the tags are x and y.
// The type none offers the same choices as tag, and a null library gives an empty list.
TEST(Textures, ChoicesComeFromTheNameIndexSortedAndEachOnce) {
    Textures library({tagged("b", {"z", "y"}), tagged("a", {"y"}), tagged("b", {"x"})});
    for (TextureSearchType type : {TextureSearchType::tag, TextureSearchType::none})
        EXPECT_EQ(textureChoices(&library, type), (std::vector<std::string>{"x", "y"})) << textValue(type);
    EXPECT_EQ(textureChoices(&library, TextureSearchType::name), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(textureChoices(nullptr, TextureSearchType::name).empty());
}

TEST(Texture, SizeDescription) {
    Texture empty("Empty");
    EXPECT_EQ(empty.sizeDescription(), "No Image");
    EXPECT_FALSE(empty.image());

    Texture texture("Paper");
    TextureBytes png = pngBytes(30, 20);
    texture.setImageData(png);
    // regression: whole pixels read "30.0 x 20.0 - …".
    EXPECT_EQ(texture.sizeDescription(), "30 × 20 px, " + binaryString(std::int64_t(png.size())));

    Texture broken("Broken");
    // Round brackets make this 2048 bytes of value 7. They don't decode as a picture, but their
    // count is still reported, as 2 KB.
    broken.setImageData(TextureBytes(2048, 7));
    EXPECT_EQ(broken.sizeDescription(), "Unreadable Image - 2 KB");
}

TEST(Texture, MissingPictureDrawsNothingAndIsLoggedOnce) {
    std::vector<std::string> messages;
    // The sink keeps only the "Effects" category, so messages logged elsewhere can't upset the
    // comparison at the end.
    setLogSink([&](LogLevel, std::string_view, std::string_view category, std::string_view message) {
        if (category == "Effects") messages.emplace_back(message);
    });
    Texture texture("Gone", "gone.jpg");
    EXPECT_FALSE(texture.renderImage());
    EXPECT_FALSE(texture.renderImage());
    // New data clears the memory of having logged, so the undecodable bytes are reported again.
    // Three render calls therefore give two messages.
    texture.setImageData(TextureBytes{1, 2, 3});
    EXPECT_FALSE(texture.renderImage());
    // The sink holds a reference to the local messages, so it has to be replaced before the test
    // returns.
    setLogSink({});
    EXPECT_EQ(messages, (std::vector<std::string>{"Texture gone.jpg is missing", "Texture gone.jpg is missing"}));
}

TEST(Texture, NewDataReplacesTheCachedPicture) {
    Texture texture("Paper");
    texture.setImageData(pngBytes(30, 20));
    // Reading the picture here matters: it gives the texture a decoded picture that the second
    // setImageData() must displace.
    EXPECT_EQ(texture.image()->size(), (PixelSize{30, 20}));
    texture.setImageData(pngBytes(8, 9));
    EXPECT_EQ(texture.image()->size(), (PixelSize{8, 9}));
}

TEST(Texture, FromFileTakesTheNameAndTheBytes) {
    test::ScratchDir dir;
    TextureBytes png = pngBytes(4, 4);
    test::writeFile(dir / "Light Leak.png", std::string(png.begin(), png.end()));
    auto texture = Texture::fromFile(dir / "Light Leak.png");
    EXPECT_EQ(texture->displayName(), "Light Leak.png");
    EXPECT_EQ(texture->fileName(), "Light Leak.png");
    EXPECT_TRUE(texture->tags().empty());
    EXPECT_FALSE(texture->constraints());
    ASSERT_TRUE(texture->imageData());
    EXPECT_EQ(*texture->imageData(), png);

    // A file that can't be read still gives a texture with its own id, but without data; callers
    // have to test imageData().
    auto missing = Texture::fromFile(dir / "absent.png");
    EXPECT_FALSE(missing->imageData());
    EXPECT_NE(missing->id(), texture->id());
}

// The repeated tag must survive, so tags are a list and not a set. Constraints come back as the
// JSON that was put in, and encoding the copy again must give an equal document.
TEST(Texture, JsonKeepsEverythingIncludingConstraints) {
    auto texture = tagged("Paper", {"paper", "paper"});
    texture->setImageData(pngBytes(3, 3));
    texture->setConstraints(Json{{"minimumWidth", 1200}, {"note", "portrait only"}});
    Json json = *texture;
    auto back = json.get<std::shared_ptr<Texture>>();
    EXPECT_EQ(back->id(), texture->id());
    EXPECT_EQ(back->displayName(), "Paper");
    EXPECT_EQ(back->fileName(), "Paper.png");
    EXPECT_EQ(back->tags(), (std::vector<std::string>{"paper", "paper"}));
    EXPECT_EQ(back->constraints(), texture->constraints());
    EXPECT_EQ(*back->imageData(), *texture->imageData());
    EXPECT_EQ(Json(*back), json);
}

TEST(Texture, JsonRefusesBadValues) {
    Json good = *tagged("Paper", {});
    // Each round spoils one key in a fresh copy, so the error can only come from that key.
    for (auto [key, value] : std::vector<std::pair<std::string, Json>>{
             {"id", "not-a-uuid"}, {"tags", "paper"}, {"imageData", "***"}, {"displayName", 3}}) {
        Json bad = good;
        bad[key] = value;
        EXPECT_THROW(bad.get<std::shared_ptr<Texture>>(), Error) << key;
    }
    // A missing file name is tolerated and read as empty, unlike a value of the wrong type.
    Json noData = good;
    noData.erase("fileName");
    EXPECT_EQ(noData.get<std::shared_ptr<Texture>>()->fileName(), "");
}

// The constants are the first two SplitMix64 outputs for seed 0, so a change to the generator,
// which would change the picks for stored seeds, fails here. The first value mod 3 is 1.
TEST(SeededRandomGenerator, IsSplitMix64) {
    SeededRandomGenerator generator(0);
    EXPECT_EQ(generator.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(generator.next(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(pickIndex(0xE220A8397B1DCDAFULL, 3), std::size_t(0xE220A8397B1DCDAFULL % 3));
}

// Starts a new picker for each call, so equal seeds begin the same sequence. The binding is
// declared after the picker and therefore ends first, while the picker is still alive. The library
// must hold a texture tagged "dust", since the pick is used without a null check.
std::vector<std::string> picks(const Textures& library, std::uint64_t seed, int count) {
    SeededTexturePicker picker(seed);
    TexturePickerBinding binding(&picker);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(library.randomTexture("dust")->displayName());
    return names;
}

Textures dustLibrary(bool reversed) {
    std::vector<std::shared_ptr<Texture>> list;
    for (const char* name : {"A", "B", "C", "D", "E"}) list.push_back(tagged(name, {"dust"}));
    if (reversed) std::reverse(list.begin(), list.end());
    // Built directly in the caller's object, since a QObject can't be copied.
    return Textures(list);
}

TEST(SeededTexturePicker, ABoundPickerRepeatsItsPicksWhateverTheLibraryOrder) {
    Textures library = dustLibrary(false);
    auto first = picks(library, 42, 12);
    EXPECT_EQ(picks(library, 42, 12), first);
    EXPECT_EQ(picks(dustLibrary(true), 42, 12), first);
    // The first draw from 0 picks by r mod n over the names sorted.
    EXPECT_EQ(picks(library, 0, 1)[0], std::string(1, char('A' + 0xE220A8397B1DCDAFULL % 5)));
    EXPECT_EQ(currentTexturePicker(), nullptr);
}

TEST(SeededTexturePicker, BindingsNestAndRestore) {
    SeededTexturePicker outer(1), inner(2);
    TexturePickerBinding a(&outer);
    {
        TexturePickerBinding b(&inner);
        EXPECT_EQ(currentTexturePicker(), &inner);
    }
    EXPECT_EQ(currentTexturePicker(), &outer);
}

// The expected lists are made one after the other, then again on two threads at once. If the
// binding were shared by the threads, one would draw from the other's picker and the sequences
// would differ. Each list is written by one thread and read only after join().
TEST(SeededTexturePicker, PickersOnTwoThreadsDoNotDisturbEachOther) {
    Textures library = dustLibrary(false);
    auto expectedA = picks(library, 7, 200);
    auto expectedB = picks(library, 99, 200);
    std::vector<std::string> gotA, gotB;
    std::thread a([&] { gotA = picks(library, 7, 200); });
    std::thread b([&] { gotB = picks(library, 99, 200); });
    a.join();
    b.join();
    EXPECT_EQ(gotA, expectedA);
    EXPECT_EQ(gotB, expectedB);
}

} // namespace
} // namespace pluff
