/*
 * Tests the logic behind choosing an effect, without any widgets. Packs are turned into filtered,
 * sorted sections, the sections into cells with an optional None cell, and stepping walks that
 * shown order with wrap-around. The chosen neighbour is written back into a parameter struct, from
 * which the next step starts. Small helpers flatten sections and cells into lists of names so that
 * whole layouts can be compared at once. The last tests cover the thumbnail cache keys and the
 * favourites list, which is stored in a settings file.
 */
#include "Pluff/Inspector/EffectBrowser.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "tests/Support/TestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace pluff {
namespace {

using namespace EffectBrowser;

// The id defaults to the name, so most tests can use one string for both. A separate id is needed
// where two effects share a name.
std::shared_ptr<Effect> effect(const std::string& name, const std::string& id = {}) {
    auto e = std::make_shared<Effect>(name);
    e->setID(id.empty() ? name : id);
    return e;
}

// The id and the name differ on purpose, "A" and "Pack A", so a check can tell which of the two a
// section carries.
std::shared_ptr<PluffPack> pack(const std::string& id, std::vector<std::shared_ptr<Effect>> effects) {
    auto p = std::make_shared<PluffPack>(EffectType::effect, "Pack " + id, std::vector<std::shared_ptr<Effect>>{});
    p->setID(id);
    // Assigned directly so one effect may sit in two packs.
    p->setEffects(std::move(effects));
    return p;
}

// A null effect stands for the None choice and is written as "None".
std::vector<std::string> names(const std::vector<EffectPtr>& effects) {
    std::vector<std::string> out;
    for (const auto& e : effects) out.push_back(e ? e->name() : "None");
    return out;
}

// Flattens sections into one list: a bracketed heading for each section, then its cells. An
// untitled section gives "[]", unless it carries the id reserved for the None cell, which gives
// "[none-section]".
std::vector<std::string> cellNames(const std::vector<EffectCellSection>& sections) {
    std::vector<std::string> out;
    for (const auto& s : sections) {
        out.push_back("[" + s.title.value_or(s.id == noneSectionID ? "none-section" : "") + "]");
        for (const auto& c : s.cells) out.push_back(c.effect ? c.effect->name() : "None");
    }
    return out;
}

TEST(EffectSections, GroupByTheFirstPackSortByNameAndFilterByName) {
    auto shared = effect("Shared");
    auto a = pack("A", {effect("Warm"), shared});
    auto b = pack("B", {shared, effect("Cool")});
    const PackList packs{a, b};
    // Shared sits in both packs and is placed under A, the first, which leaves B with Cool alone.
    // Pack A holds Warm before Shared, so the expected order also shows that the names are sorted.
    auto sections = makeSections(effectsOf(packs), "", packs);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].id, "A");
    EXPECT_EQ(sections[0].title, "Pack A");
    EXPECT_EQ(names(sections[0].effects), (std::vector<std::string>{"Shared", "Warm"}));
    EXPECT_EQ(names(sections[1].effects), (std::vector<std::string>{"Cool"}));
    // Offered twice (as a plain concatenation would), still shown once.
    sections = makeSections({shared, shared, b->effects()[1]}, "", packs);
    EXPECT_EQ(names(sections[0].effects), (std::vector<std::string>{"Shared"}));

    // An effect in no pack goes to a last untitled section.
    sections = makeSections({shared, effect("Loose")}, "", packs);
    // Shared goes to A and Loose to the last section. Nothing offered belongs to B alone, and a
    // pack left without effects gets no section.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[1].id, otherSectionID);
    EXPECT_FALSE(sections[1].title);

    // One pack (or none listed) gives one untitled section.
    for (const PackList& grouping : {PackList{a}, PackList{}}) {
        sections = makeSections(effectsOf({a}), "", grouping);
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].id, "");
        EXPECT_FALSE(sections[0].title);
    }

    // Character order, upper case first; equal names by id.
    sections = makeSections({effect("b"), effect("B"), effect("a"), effect("x", "2"), effect("x", "1")}, "", {});
    // Sorting goes by character value, so "B" (66) comes before "a" (97). The two effects called x
    // were offered with id 2 first and come out with id 1 first.
    EXPECT_EQ(names(sections[0].effects), (std::vector<std::string>{"B", "a", "b", "x", "x"}));
    EXPECT_EQ(sections[0].effects[3]->id(), "1");

    // The filter matches anywhere in the name and ignores case: "bl" is found in Blue and in
    // Noble.
    for (const char* filter : {"bl", "BL"}) {
        sections = makeSections({effect("Blue"), effect("Noble"), effect("Red")}, filter, {});
        EXPECT_EQ(names(sections[0].effects), (std::vector<std::string>{"Blue", "Noble"})) << filter;
    }
    // No match still gives one empty section.
    sections = makeSections({effect("Red")}, "zz", {});
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_TRUE(sections[0].effects.empty());
}

TEST(EffectSections, TheNoneCellLeadsItsOwnSectionOrTheOnlyOneAndNeverShowsInASearch) {
    const PackList packs{pack("A", {effect("Warm")}), pack("B", {effect("Cool")})};
    // With several titled sections, None gets a section of its own in front.
    EXPECT_EQ(cellNames(cellSections(makeSections(effectsOf(packs), "", packs), "", true)),
              (std::vector<std::string>{"[none-section]", "None", "[Pack A]", "Warm", "[Pack B]", "Cool"}));
    // Without packs to group by there is one untitled section, and None becomes its first cell.
    EXPECT_EQ(cellNames(cellSections(makeSections(effectsOf(packs), "", {}), "", true)),
              (std::vector<std::string>{"[]", "None", "Cool", "Warm"}));
    // A single space already counts as a search. It matches neither name, and None is left out as
    // in any other search.
    EXPECT_EQ(cellNames(cellSections(makeSections(effectsOf(packs), " ", {}), " ", true)),
              (std::vector<std::string>{"[]"}));
    // Even with no effects there is one section, so None still has a place to stand.
    EXPECT_EQ(cellNames(cellSections(makeSections({}, "", packs), "", true)), (std::vector<std::string>{"[]", "None"}));
    EXPECT_EQ(cellNames(cellSections(makeSections({}, "", packs), "", false)), (std::vector<std::string>{"[]"}));
}

TEST(EffectStepping, WrapsAtBothEndsAndEntersAtTheEdges) {
    auto a = effect("A"), b = effect("B");
    const std::vector<EffectPtr> order{a, b};
    // An empty current id means None. Forward from the last effect leads to None if it is shown,
    // otherwise to the first effect. An id that is not in the order enters at an edge: "gone" goes
    // to None, the first cell, when stepping forward and to B, the last, when stepping back.
    struct Case {
        std::string current;
        bool none;
        bool forward;
        std::string expected;
    } cases[] = {
        {"B", true, true, "None"}, {"B", false, true, "A"}, {"", true, false, "B"}, {"", true, true, "A"},
        {"gone", true, true, "None"}, {"gone", true, false, "B"}, {"", false, true, "A"}, {"A", false, false, "B"},
    };
    for (const Case& c : cases) {
        // The result has two levels: an empty optional means there is nothing to step to, while a
        // null effect inside it means the None cell.
        const auto next = stepped(c.current, order, c.none, c.forward);
        ASSERT_TRUE(next);
        EXPECT_EQ(*next ? (*next)->name() : "None", c.expected) << c.current << c.none << c.forward;
    }
    // No effects and no None cell leave nothing to land on.
    EXPECT_FALSE(stepped("", {}, false, true));
}

TEST(EffectStrip, PackChoicesFavouritesAndPackNames) {
    auto shared = effect("Shared");
    auto a = pack("A", {effect("Warm"), shared});
    auto b = pack("B", {shared, effect("Cool")});
    const PackList packs{a, b};
    // This list keeps the order of the packs and shows an effect once, at its first place. Sorting
    // by name happens only when sections are made.
    EXPECT_EQ(names(visibleEffects(packs, "", {})), (std::vector<std::string>{"Warm", "Shared", "Cool"}));
    // The id of a pack that is gone acts like no choice at all, so all effects are shown.
    EXPECT_EQ(names(visibleEffects(packs, "stale", {})), names(visibleEffects(packs, "", {})));
    EXPECT_EQ(normalizedPackID(packs, "stale"), "");
    EXPECT_EQ(names(visibleEffects(packs, "B", {})), (std::vector<std::string>{"Shared", "Cool"}));
    // Favourites come in pack order, not in the order they were starred, and an id that no pack
    // contains is dropped.
    EXPECT_EQ(names(visibleEffects(packs, favoritesPackID, {"Cool", "Warm", "elsewhere"})),
              (std::vector<std::string>{"Warm", "Cool"}));
    // A single chosen pack needs no headings, so it has no grouping packs. Favourites may come
    // from several and are grouped by all of them.
    EXPECT_TRUE(groupingPacks(packs, "B").empty());
    EXPECT_EQ(groupingPacks(packs, favoritesPackID).size(), 2u);

    // Pack names are given only where effects of several packs are mixed. An effect in two packs
    // is labelled with the first. With one pack chosen, or only one loaded, the map is empty.
    const auto named = packNames(packs, "");
    EXPECT_EQ(named.at("Shared"), "Pack A");
    EXPECT_EQ(named.at("Cool"), "Pack B");
    EXPECT_TRUE(packNames(packs, "A").empty());
    EXPECT_TRUE(packNames({a}, "").empty());
}

TEST(EffectStrip, StepsThroughTheShownOrderPastAnEffectInTwoPacks) {
    auto shared = effect("Shared");
    const PackList packs{pack("A", {effect("Warm"), shared}), pack("B", {shared, effect("Cool")})};
    // Shown: None, [A] Shared, Warm, [B] Cool.
    EffectsParams params;
    std::vector<std::string> visited;
    // Four cells and five steps: the walk starts at None, passes through it again and ends where
    // it first landed. Shared must have one place only, since a second would make finding the
    // current cell by its id ambiguous.
    for (int i = 0; i < 5; ++i) {
        const auto step = stepEffects(params, packs, {}, true);
        ASSERT_TRUE(step);
        EXPECT_TRUE(step->changes);
        visited.push_back(step->neighbour ? step->neighbour->name() : "None");
        // stepEffects only works out the neighbour. The choice has to be written back, or the next
        // step would start from the same place again.
        params = withEffect(params, step->neighbour);
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"Shared", "Warm", "Cool", "None", "Shared"}));

    params.filter = "zz";
    EXPECT_FALSE(stepEffects(params, packs, {}, true)) << "nothing matches: the key goes on";
    params.filter = "cool";
    params = withEffect(params, packs[1]->effects()[1]);
    // Cool is chosen and is also the only match, so the step returns Cool itself and reports no
    // change. That differs from the empty result above, where no cell exists.
    const auto single = stepEffects(params, packs, {}, true);
    ASSERT_TRUE(single);
    EXPECT_FALSE(single->changes) << "a single cell steps to itself";
    EXPECT_EQ(single->cellID(), "Cool");
}

TEST(EffectStrip, ChoosingWritesTheChoiceAndKeepsTheRest) {
    EffectsParams params;
    params.intensity = 0.4;
    params.packId = "stale";
    params.filter = "w";
    auto warm = effect("Warm");
    params = withEffect(params, warm);
    EXPECT_TRUE(params.enabled);
    EXPECT_EQ(params.effect.id, "Warm");
    // Choosing None clears the effect and switches it off but leaves the intensity, the pack and
    // the filter alone, even a pack id that matches nothing.
    params = withEffect(params, nullptr);
    EXPECT_FALSE(params.enabled);
    EXPECT_FALSE(params.effect.isSet());
    EXPECT_EQ(params.intensity, 0.4);
    EXPECT_EQ(params.packId, "stale");
    EXPECT_EQ(params.filter, "w");

    BorderParams border;
    border = withBorder(border, effect("Frame"));
    EXPECT_TRUE(border.enabled);
    EXPECT_EQ(selectedBorderID(border), "Frame");
    // Switching off keeps the border's id in the parameters; only the reported selection becomes
    // empty.
    border.enabled = false;
    EXPECT_EQ(selectedBorderID(border), "") << "a switched-off border shows None";
    border = withBorder(border, nullptr);
    EXPECT_FALSE(border.enabled);
    EXPECT_FALSE(border.border.isSet());
}

TEST(EffectStrip, AnUnresolvedEffectIdIsKeptAndSteppedAwayFrom) {
    EffectsParams params;
    params.enabled = true;
    params.effect = EffectChoice("not-loaded");
    EXPECT_EQ(selectedEffectID(params), "not-loaded");
    const PackList packs{pack("A", {effect("Warm")})};
    // The id is in no shown cell, so the backward step enters at the last one. A forward step
    // would enter at None, whose neighbour is null and must not be dereferenced.
    const auto step = stepEffects(params, packs, {}, false);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->neighbour->name(), "Warm");
}

TEST(EffectThumbnailKeys, NameTheSourceEffectAndSize) {
    // The key joins the source, the effect id and the size, so a change in any of them gives
    // another thumbnail. Without a source the word placeholder takes its place.
    EXPECT_EQ(thumbnailKey(std::nullopt, "e1", 64), "placeholder|e1|64");
    EXPECT_EQ(thumbnailKey(std::string("ABC/3"), "e1", 256), "ABC/3|e1|256");
}

TEST(FavoriteEffects, KeepsTheStarringOrderAndStoresItWhole) {
    test::ScratchDir scratch;
    // A settings file in the scratch directory keeps the test away from the user's own settings.
    auto settings = std::make_shared<QSettings>(QString::fromStdString((scratch / "s.ini").string()), QSettings::IniFormat);
    UserDefaults defaults(settings);
    {
        // This instance ends with the block. The one made after it can know the ids only from what
        // toggle stored.
        FavoriteEffects favorites(defaults);
        EXPECT_TRUE(favorites.ids().empty());
        for (const char* id : {"C", "A", "B"}) favorites.toggle(id);
        EXPECT_EQ(favorites.ids(), (std::vector<std::string>{"C", "A", "B"}));
    }
    EXPECT_EQ(FavoriteEffects(defaults).ids(), (std::vector<std::string>{"C", "A", "B"}));

    // A stored list may contain an id twice. Toggling A removes the first of its two entries, so
    // the other remains and A still counts as a favourite.
    defaults.setValue(favoriteEffectIdsKey, QStringList{"A", "B", "A"});
    FavoriteEffects edited(defaults);
    edited.toggle("A");
    EXPECT_EQ(edited.ids(), (std::vector<std::string>{"B", "A"})) << "only the first occurrence goes";
    EXPECT_TRUE(edited.contains("A"));

    // A stored value of another type, here a map, is read as an empty list.
    defaults.setValue(favoriteEffectIdsKey, QVariantMap{{"a", 1}});
    EXPECT_TRUE(FavoriteEffects(defaults).ids().empty());
}

} // namespace
} // namespace pluff
