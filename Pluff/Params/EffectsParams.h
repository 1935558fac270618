#pragma once
// The effect and border sections of the processing settings.
//
// - An effect is named by its id. The effects themselves belong to the loaded effect packs; the
//   settings only hold a shared reference, resolved through the process-wide EffectResolver when
//   a value is read. An id that does not resolve (packs still loading, a pack removed) is kept
//   verbatim and written back: it draws nothing until it resolves (`currentEffect()` asks again).
// - Equality compares effects by id only.
// - JSON: EffectsParams {"enabled", "intensity", "packId", "filter", "effect" (only when set)};
//   "enabled", "intensity" and "filter" are required, "packId" defaults to "", and "effect" is
//   read only while "enabled" is on.
//   BorderParams {"enabled", "filter", "border" (only when set)}; "enabled" and "filter" are
//   required. A non-finite intensity cannot be written (pluff::Error "encodingFailed").
// - The resolver and the listeners may be set and used from any thread.

#include "PluffCore/Base/Json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pluff {

class Effect; // defined by the effects subsystem

// Answers the loaded effect with an id, or nothing when no loaded pack holds it.
class EffectResolver {
public:
    virtual ~EffectResolver() = default;
    virtual std::shared_ptr<const Effect> effect(std::string_view id) const = 0;
};

// The resolver the settings use; none set answers every id as unknown. Setting one counts as a
// change of the loaded packs (see effectPacksChanged).
void setEffectResolver(std::shared_ptr<const EffectResolver> resolver);
std::shared_ptr<const Effect> resolveEffect(std::string_view id);

// The effects subsystem calls this after a pack was added, removed or given another id. Settings
// decoded before may hold effects resolved against the old packs, or none where an id was
// unknown: the settings decode cache is emptied, then every listener runs (on the calling thread,
// no lock held), so caches of renderings, encodings and size estimates drop their results.
void effectPacksChanged();
using EffectPacksListener = std::function<void()>;
// Returns a handle for removeEffectPacksListener.
std::uint64_t addEffectPacksListener(EffectPacksListener listener);
void removeEffectPacksListener(std::uint64_t handle);

// An effect chosen by id, with the loaded effect it resolved to when it was read or set.
struct EffectChoice {
    std::string id; // empty: no effect
    std::shared_ptr<const Effect> effect;

    EffectChoice() = default;
    explicit EffectChoice(std::string effectID);
    bool isSet() const { return !id.empty(); }
    // The loaded effect: the one resolved before, or a new look-up by id.
    std::shared_ptr<const Effect> currentEffect() const;
    bool operator==(const EffectChoice& other) const { return id == other.id; }
};

struct EffectsParams {
    bool enabled = false;
    double intensity = 1.0;
    std::string packId;
    std::string filter;
    EffectChoice effect;
    bool operator==(const EffectsParams&) const = default;
};

struct BorderParams {
    bool enabled = false;
    std::string filter;
    EffectChoice border;
    bool operator==(const BorderParams&) const = default;
};

void to_json(Json& json, const EffectsParams& params);
void from_json(const Json& json, EffectsParams& params);
void to_json(Json& json, const BorderParams& params);
void from_json(const Json& json, BorderParams& params);

} // namespace pluff
