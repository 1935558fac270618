/*
 * Works out which effects are offered, in what order, and which one a step forward or back lands
 * on. The packs and the chosen pack identifier are reduced to visible effects, makeSections
 * filters, sorts and groups these, and cellSections turns the sections into cells. Stepping goes
 * through makeSections too, so it follows the order of the sections. These functions keep no
 * state; FavoriteEffects holds the marked identifiers and writes them to the user defaults at each
 * toggle.
 */
#include "Pluff/Inspector/EffectBrowser.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QString>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace pluff {

namespace {

// Lower case by the default Unicode mapping, whatever the locale.
QString lowered(const std::string& text) { return QString::fromStdString(text).toLower(); }

} // namespace

EffectListStyle effectListStyle(const QString& text, EffectListStyle fallback) {
    if (text == QLatin1String("list")) return EffectListStyle::list;
    if (text == QLatin1String("grid")) return EffectListStyle::grid;
    return fallback;
}

QString textValue(EffectListStyle style) {
    return style == EffectListStyle::list ? QStringLiteral("list") : QStringLiteral("grid");
}

std::string EffectCell::id() const { return effect ? effect->id() : noneCellID; }

namespace EffectBrowser {

// Composes accents, so that "é" stored as one character and "é" stored as e plus a combining mark
// sort alike.
std::string sortName(const std::string& name) {
    return QString::fromStdString(name).normalized(QString::NormalizationForm_C).toStdString();
}

// Null effects are skipped, and of several effects with the same identifier only the first is
// considered, even when the filter then rejects it. The result is never empty: without matches it
// is one section with no effects.
std::vector<EffectListSection> makeSections(const std::vector<EffectPtr>& effects, const std::string& filter,
                                            const PackList& packs) {
    const QString needle = lowered(filter);
    struct Kept {
        EffectPtr effect;
        std::string name;
        std::string id;
    };
    std::vector<Kept> kept;
    std::unordered_set<std::string> seen;
    for (const EffectPtr& effect : effects) {
        if (!effect) continue;
        std::string id = effect->id();
        if (!seen.insert(id).second) continue;
        const std::string name = effect->name();
        if (!needle.isEmpty() && !lowered(name).contains(needle)) continue;
        kept.push_back({effect, sortName(name), std::move(id)});
    }
    // Case counts in the order: "Zoom" comes before "blur", because Z is a smaller byte than b.
    // Identifiers, unique by now, settle equal names.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.name != b.name) return a.name < b.name; // UTF-8 bytes order as code points do
        return a.id < b.id;
    });

    // try_emplace keeps the first pack that lists an effect, so an effect shared by two packs
    // appears once, under the earlier one.
    std::unordered_map<std::string, std::size_t> packOf;
    for (std::size_t p = 0; p < packs.size(); ++p) {
        for (const auto& effect : packs[p]->effects()) packOf.try_emplace(effect->id(), p);
    }
    // One bucket per pack and a last one for effects in no pack: with 3 packs, indexes 0 to 2 and
    // then 3. Filling them from the sorted list keeps each bucket sorted.
    std::vector<std::vector<EffectPtr>> buckets(packs.size() + 1);
    for (const Kept& k : kept) {
        const auto found = packOf.find(k.id);
        buckets[found == packOf.end() ? packs.size() : found->second].push_back(k.effect);
    }
    std::vector<EffectListSection> sections;
    for (std::size_t b = 0; b < buckets.size(); ++b) {
        if (buckets[b].empty()) continue;
        if (b < packs.size()) sections.push_back({packs[b]->id(), packs[b]->name(), std::move(buckets[b])});
        else sections.push_back({otherSectionID, std::nullopt, std::move(buckets[b])});
    }
    // A lone section gives way to one with the default identifier and title. Its effects come from
    // `kept`, because the buckets have been moved from.
    if (sections.size() < 2 || packs.empty()) {
        EffectListSection single;
        for (const Kept& k : kept) single.effects.push_back(k.effect);
        return {std::move(single)};
    }
    return sections;
}

// The none cell is an EffectCell without an effect. It gets a section of its own above titled
// sections and otherwise leads the first section; while a filter is set it is left out.
std::vector<EffectCellSection> cellSections(const std::vector<EffectListSection>& sections,
                                            const std::string& filter, bool showsNone) {
    std::vector<EffectCellSection> cells;
    bool titled = false;
    for (const EffectListSection& section : sections) {
        EffectCellSection cellSection{section.id, section.title, {}};
        for (const EffectPtr& effect : section.effects) cellSection.cells.push_back({effect});
        titled = titled || section.title.has_value();
        cells.push_back(std::move(cellSection));
    }
    if (!filter.empty() || !showsNone) return cells;
    if (titled || cells.empty()) cells.insert(cells.begin(), EffectCellSection{noneSectionID, std::nullopt, {{}}});
    else cells.front().cells.insert(cells.front().cells.begin(), EffectCell{});
    return cells;
}

// An empty optional means there is nothing to step to; a null pointer inside it means the none
// entry. With none, A and B, forward from B gives (2 + 1) % 3 = 0, none, and back from none gives
// (0 + 3 - 1) % 3 = 2, B.
std::optional<EffectPtr> stepped(std::string_view currentID, const std::vector<EffectPtr>& effects,
                                 bool includingNone, bool forward) {
    std::vector<EffectPtr> cycle;
    if (includingNone) cycle.push_back(nullptr);
    cycle.insert(cycle.end(), effects.begin(), effects.end());
    if (cycle.empty()) return std::nullopt;
    const auto found = std::find_if(cycle.begin(), cycle.end(), [&](const EffectPtr& entry) {
        return entry ? (!currentID.empty() && entry->id() == currentID) : currentID.empty();
    });
    // The current effect may be filtered out or belong to another pack; stepping then starts from
    // the first or the last entry.
    if (found == cycle.end()) return forward ? cycle.front() : cycle.back();
    const std::size_t n = cycle.size();
    const std::size_t i = static_cast<std::size_t>(found - cycle.begin());
    return cycle[forward ? (i + 1) % n : (i + n - 1) % n];
}

// An identifier that matches no pack in the list becomes empty, which the callers take as all
// packs.
std::string normalizedPackID(const PackList& packs, const std::string& packID) {
    if (packID.empty() || packID == favoritesPackID) return packID;
    for (const auto& pack : packs) {
        if (pack->id() == packID) return packID;
    }
    return {};
}

std::vector<EffectPtr> effectsOf(const PackList& packs) {
    std::vector<EffectPtr> effects;
    std::unordered_set<std::string> seen;
    for (const auto& pack : packs) {
        for (const auto& effect : pack->effects()) {
            if (seen.insert(effect->id()).second) effects.push_back(effect);
        }
    }
    return effects;
}

// Favourites keep the order of the packs, not the order in which they were marked, and a favourite
// found in none of the packs does not appear.
std::vector<EffectPtr> visibleEffects(const PackList& packs, const std::string& packID,
                                      const std::set<std::string>& favoriteIDs) {
    const std::string choice = normalizedPackID(packs, packID);
    if (choice.empty()) return effectsOf(packs);
    if (choice == favoritesPackID) {
        std::vector<EffectPtr> favorites;
        for (const EffectPtr& effect : effectsOf(packs)) {
            if (favoriteIDs.count(effect->id())) favorites.push_back(effect);
        }
        return favorites;
    }
    PackList chosen;
    for (const auto& pack : packs) {
        if (pack->id() == choice) chosen.push_back(pack);
    }
    return effectsOf(chosen);
}

// Empty when one pack is chosen, which makes makeSections return a single section.
PackList groupingPacks(const PackList& packs, const std::string& packID) {
    const std::string choice = normalizedPackID(packs, packID);
    if (!choice.empty() && choice != favoritesPackID) return {};
    return packs;
}

// Names are given only where effects of several packs can be mixed. The first pack wins, as in
// makeSections, so name and section agree.
std::map<std::string, std::string> packNames(const PackList& packs, const std::string& packID) {
    std::map<std::string, std::string> names;
    if (groupingPacks(packs, packID).empty() || packs.size() < 2) return names;
    for (const auto& pack : packs) {
        for (const auto& effect : pack->effects()) names.try_emplace(effect->id(), pack->name());
    }
    return names;
}

std::vector<EffectPtr> stepOrder(const std::vector<EffectPtr>& effects, const std::string& filter,
                                 const PackList& packs) {
    std::vector<EffectPtr> order;
    for (const EffectListSection& section : makeSections(effects, filter, packs)) {
        order.insert(order.end(), section.effects.begin(), section.effects.end());
    }
    return order;
}

std::optional<EffectStep> stepEffects(const EffectsParams& params, const PackList& packs,
                                      const std::set<std::string>& favoriteIDs, bool forward) {
    const std::vector<EffectPtr> effects = visibleEffects(packs, params.packId, favoriteIDs);
    const std::vector<EffectPtr> order = stepOrder(effects, params.filter, groupingPacks(packs, params.packId));
    const std::string current = selectedEffectID(params);
    const std::optional<EffectPtr> neighbour = stepped(current, order, params.filter.empty(), forward);
    if (!neighbour) return std::nullopt;
    const std::string next = *neighbour ? (*neighbour)->id() : std::string();
    // The second value tells whether the step changes anything: if the filter leaves only the
    // current effect, the step lands on it again and the value is false.
    return EffectStep{*neighbour, next != current};
}

// Sets the identifier, the effect itself and `enabled` together so that they agree; the other
// parameters, such as pack and filter, stay as they are.
EffectsParams withEffect(EffectsParams params, const EffectPtr& effect) {
    params.effect = effect ? EffectChoice(effect->id()) : EffectChoice();
    if (effect) params.effect.effect = effect;
    params.enabled = effect != nullptr;
    return params;
}

BorderParams withBorder(BorderParams params, const EffectPtr& border) {
    params.border = border ? EffectChoice(border->id()) : EffectChoice();
    if (border) params.border.effect = border;
    params.enabled = border != nullptr;
    return params;
}

std::string selectedEffectID(const EffectsParams& params) { return params.effect.id; }

// A disabled border counts as none, whereas selectedEffectID gives the chosen identifier without
// looking at `enabled`.
std::string selectedBorderID(const BorderParams& params) { return params.enabled ? params.border.id : std::string(); }

std::string thumbnailKey(const std::optional<std::string>& itemSource, const std::string& effectID, int pixelSize) {
    return itemSource.value_or("placeholder") + "|" + effectID + "|" + std::to_string(pixelSize);
}

} // namespace EffectBrowser

FavoriteEffects& FavoriteEffects::shared() {
    static FavoriteEffects* favorites = new FavoriteEffects(UserDefaults::shared());
    return *favorites;
}

FavoriteEffects::FavoriteEffects(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults) {
    const QVariant stored = defaults.value(QLatin1String(favoriteEffectIdsKey));
    if (stored.typeId() == QMetaType::QStringList || stored.typeId() == QMetaType::QVariantList) {
        const QVariantList list = stored.toList();
        const bool allTexts = std::all_of(list.begin(), list.end(),
                                          [](const QVariant& v) { return v.typeId() == QMetaType::QString; });
        // All or nothing: one entry that is not a text leaves the favourites empty. The stored
        // value stays as it is until the next toggle.
        if (allTexts) {
            for (const QVariant& v : list) m_ids.push_back(v.toString().toStdString());
        }
    } else if (stored.typeId() == QMetaType::QString) {
        // A one-entry list comes back from the native format as a single text.
        m_ids.push_back(stored.toString().toStdString());
    }
}

bool FavoriteEffects::contains(const std::string& id) const {
    return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
}

// Stores the list before emitting, so that a listener reading the defaults finds the new one. A
// newly marked identifier goes to the end.
void FavoriteEffects::toggle(const std::string& id) {
    const auto found = std::find(m_ids.begin(), m_ids.end(), id);
    if (found != m_ids.end()) m_ids.erase(found);
    else m_ids.push_back(id);
    QStringList list;
    for (const std::string& entry : m_ids) list << QString::fromStdString(entry);
    m_defaults.setValue(QLatin1String(favoriteEffectIdsKey), list);
    emit changed();
}

} // namespace pluff
