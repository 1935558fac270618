#pragma once
// The rules of the effect browser (the Effects and Borders sections): which effects are on offer,
// how they are grouped into sections and cells, how "[" and "]" step through them, what a choice
// writes into the settings, and the key of a cell's thumbnail. Pure functions; the favourites are
// the one stored state (FavoriteEffects). Main thread for FavoriteEffects, any thread otherwise.
//
// - Identifiers that stand for no pack or effect begin with a NUL character: the None cell
//   (noneCellID), its section (noneSectionID), the section of effects in no pack
//   (otherSectionID) and the Favorites pack choice (favoritesPackID).
// - An effect held by several packs is offered once, under the first of them.

#include "Pluff/Params/EffectsParams.h"

#include <QObject>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

class Effect;
class PluffPack;
class UserDefaults;

using EffectPtr = std::shared_ptr<const Effect>;
using PackList = std::vector<std::shared_ptr<PluffPack>>;

enum class EffectListStyle { list, grid };
// "list" or "grid"; anything else reads as `fallback`.
EffectListStyle effectListStyle(const QString& text, EffectListStyle fallback);
QString textValue(EffectListStyle style);

inline constexpr const char* effectsViewStyleKey = "effectsViewStyle";
inline constexpr const char* bordersViewStyleKey = "bordersViewStyle";
inline constexpr const char* favoriteEffectIdsKey = "favoriteEffectIds";

inline const std::string favoritesPackID{"\0favorites", 10};
inline const std::string noneCellID{"\0none", 5};
inline const std::string noneSectionID{"\0none-section", 13};
inline const std::string otherSectionID{"\0other", 6};

// One titled group of effects (an untitled one: the single section, or effects in no pack).
struct EffectListSection {
    std::string id;
    std::optional<std::string> title;
    std::vector<EffectPtr> effects;
};

// A cell of the browser: an effect, or None (no effect).
struct EffectCell {
    EffectPtr effect;
    std::string id() const;
};

struct EffectCellSection {
    std::string id;
    std::optional<std::string> title;
    std::vector<EffectCell> cells;
};

namespace EffectBrowser {

// The key names are sorted by: their composed form (NFC), compared by character value, so
// canonically equal names are equal.
std::string sortName(const std::string& name);

// Effects whose name contains the filter (ignoring case), sorted by name (by character value,
// upper case first) then id, in one section per pack (in the order of `packs`, first pack wins)
// plus a last untitled one for effects in no pack. Fewer than two sections, or no packs, give one
// untitled section with the empty id holding everything. An id offered twice is kept once.
std::vector<EffectListSection> makeSections(const std::vector<EffectPtr>& effects, const std::string& filter,
                                            const PackList& packs);
// The cells shown: one per effect; without a filter and with `showsNone`, the None cell first —
// a section of its own when any section has a title, else the first cell of the only section.
std::vector<EffectCellSection> cellSections(const std::vector<EffectListSection>& sections,
                                            const std::string& filter, bool showsNone);
// The neighbour of the current choice (`currentID`, empty for None) in the cycle of `effects`,
// preceded by None when `includingNone`, wrapping at both ends; a choice not in the cycle goes to
// its first (forward) or last entry. An empty cycle gives nothing; a null effect means None.
std::optional<EffectPtr> stepped(std::string_view currentID, const std::vector<EffectPtr>& effects,
                                 bool includingNone, bool forward);

// The pack choice as shown: the empty text (All Packs), favoritesPackID, or the id of a listed
// pack; any other stored text reads as All Packs.
std::string normalizedPackID(const PackList& packs, const std::string& packID);
// The effects on offer for a pack choice, pack after pack, each effect once (first pack).
std::vector<EffectPtr> visibleEffects(const PackList& packs, const std::string& packID,
                                      const std::set<std::string>& favoriteIDs);
// The packs the list groups by: none when one pack is chosen, else all of them.
PackList groupingPacks(const PackList& packs, const std::string& packID);
// Effect id → the name of the first pack holding it; empty for one chosen pack or fewer than two
// packs.
std::map<std::string, std::string> packNames(const PackList& packs, const std::string& packID);
// The cells in the order the list shows them, None excluded.
std::vector<EffectPtr> stepOrder(const std::vector<EffectPtr>& effects, const std::string& filter,
                                 const PackList& packs);

// A step of the Effects section: the neighbour (null: None) and whether choosing it changes the
// settings. Nothing when there is nothing to step through.
struct EffectStep {
    EffectPtr neighbour;
    bool changes = false;
    std::string cellID() const { return EffectCell{neighbour}.id(); }
};
std::optional<EffectStep> stepEffects(const EffectsParams& params, const PackList& packs,
                                      const std::set<std::string>& favoriteIDs, bool forward);

// Choosing an effect (null: None): the effect, switched on with it and off without; intensity,
// pack choice and filter are kept.
EffectsParams withEffect(EffectsParams params, const EffectPtr& effect);
// Choosing a border (null: None): the border, `enabled` on with it and off without.
BorderParams withBorder(BorderParams params, const EffectPtr& border);
// The id of the chosen cell: the effect's or border's id, or empty (None). A border that is
// switched off shows None.
std::string selectedEffectID(const EffectsParams& params);
std::string selectedBorderID(const BorderParams& params);
// Every effect of the packs, pack after pack, each id once.
std::vector<EffectPtr> effectsOf(const PackList& packs);

// The thumbnail key of an effect shown on an item's grid image: "<ITEM-UUID>/<source serial>",
// or "placeholder" without an item, then "|<effect id>|<pixel size>".
std::string thumbnailKey(const std::optional<std::string>& itemSource, const std::string& effectID, int pixelSize);

} // namespace EffectBrowser

// The user's favourite effects, in the order they were starred, stored whole under
// "favoriteEffectIds" on every change. Read once when made.
class FavoriteEffects : public QObject {
    Q_OBJECT
public:
    // The one instance, on the application's settings.
    static FavoriteEffects& shared();
    explicit FavoriteEffects(UserDefaults& defaults, QObject* parent = nullptr);

    const std::vector<std::string>& ids() const { return m_ids; }
    std::set<std::string> idSet() const { return {m_ids.begin(), m_ids.end()}; }
    bool contains(const std::string& id) const;
    // Removes the first occurrence of the id, or appends it.
    void toggle(const std::string& id);

signals:
    void changed();

private:
    UserDefaults& m_defaults;
    std::vector<std::string> m_ids;
};

} // namespace pluff
