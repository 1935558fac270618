/*
 * Turns stored effect and border choices into effect objects and back, through one process-wide
 * resolver. Replacing the resolver, or calling effectPacksChanged directly, first invalidates the
 * decode cache and then calls the registered listeners. The resolver and the listener table each
 * have their own mutex, and neither is held while outside code runs, so a listener may resolve
 * effects or change registrations itself.
 */
#include "Pluff/Params/EffectsParams.h"

#include "Pluff/Params/ProcessParams.h"

#include <map>
#include <mutex>

namespace pluff {

namespace {

std::mutex resolverMutex;
std::shared_ptr<const EffectResolver> currentResolver;

std::mutex listenersMutex;
std::map<std::uint64_t, EffectPacksListener> listeners;
std::uint64_t nextListener = 1;

EffectChoice readChoice(const Json& json, const char* key) {
    std::optional<std::string> id;
    readOptional(json, key, id);
    // An empty id is treated like a missing one and gives an unset choice.
    return id && !id->empty() ? EffectChoice(*id) : EffectChoice();
}

} // namespace

void setEffectResolver(std::shared_ptr<const EffectResolver> resolver) {
    {
        std::lock_guard lock(resolverMutex);
        currentResolver = std::move(resolver);
    }
    // Called after the lock is released, since a listener that resolves an effect takes the same
    // non-recursive mutex.
    effectPacksChanged();
}

void effectPacksChanged() {
    ProcessParams::invalidateDecodeCache();
    // Listeners are called from a copy, so one removed during a round may still be called in that
    // round.
    std::vector<EffectPacksListener> toCall;
    {
        std::lock_guard lock(listenersMutex);
        for (const auto& [handle, listener] : listeners) toCall.push_back(listener);
    }
    for (const EffectPacksListener& listener : toCall) listener();
}

std::uint64_t addEffectPacksListener(EffectPacksListener listener) {
    std::lock_guard lock(listenersMutex);
    // Handles start at 1 and are not reused after a removal.
    const std::uint64_t handle = nextListener++;
    listeners.emplace(handle, std::move(listener));
    return handle;
}

void removeEffectPacksListener(std::uint64_t handle) {
    std::lock_guard lock(listenersMutex);
    listeners.erase(handle);
}

std::shared_ptr<const Effect> resolveEffect(std::string_view id) {
    // The local shared pointer keeps the resolver alive during the lookup, even if another thread
    // replaces it meanwhile.
    std::shared_ptr<const EffectResolver> resolver;
    {
        std::lock_guard lock(resolverMutex);
        resolver = currentResolver;
    }
    if (!resolver || id.empty()) return nullptr;
    return resolver->effect(id);
}

// The lookup reads the member id, as the parameter has been moved from, so id must be declared
// before effect.
EffectChoice::EffectChoice(std::string effectID) : id(std::move(effectID)), effect(resolveEffect(id)) {}

std::shared_ptr<const Effect> EffectChoice::currentEffect() const {
    // An id that didn't resolve at construction is looked up again on each call, so a choice read
    // before its pack was loaded works later. The result isn't stored.
    if (effect || id.empty()) return effect;
    return resolveEffect(id);
}

void to_json(Json& json, const EffectsParams& params) {
    json = Json::object();
    json["enabled"] = params.enabled;
    json["intensity"] = finite(params.intensity, "intensity");
    json["packId"] = params.packId;
    json["filter"] = params.filter;
    if (params.effect.isSet()) json["effect"] = params.effect.id;
}

void from_json(const Json& json, EffectsParams& params) {
    requireObject(json, "EffectsParams");
    // Filling a local first means a missing field throws without leaving params half changed.
    EffectsParams read;
    read.enabled = readRequired<bool>(json, "enabled");
    read.intensity = readRequired<double>(json, "intensity");
    read.filter = readRequired<std::string>(json, "filter");
    readUnlessNull(json, "packId", read.packId);
    // A switched-off section keeps no effect, so it shows as inactive once read back.
    if (read.enabled) read.effect = readChoice(json, "effect");
    params = std::move(read);
}

void to_json(Json& json, const BorderParams& params) {
    json = Json::object();
    json["enabled"] = params.enabled;
    json["filter"] = params.filter;
    if (params.border.isSet()) json["border"] = params.border.id;
}

void from_json(const Json& json, BorderParams& params) {
    requireObject(json, "BorderParams");
    BorderParams read;
    read.enabled = readRequired<bool>(json, "enabled");
    read.filter = readRequired<std::string>(json, "filter");
    // Unlike the effect above, the border choice is kept even when the section is switched off.
    read.border = readChoice(json, "border");
    params = std::move(read);
}

} // namespace pluff
