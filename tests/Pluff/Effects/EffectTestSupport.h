#pragma once
// Effects built in the tests: steps of a kind with parameters and a curve, in a pack's library.

#include "Pluff/Effects/Effect.h"

#include "tests/Pluff/Filters/FilterTestSupport.h"

#include <memory>
#include <optional>
#include <vector>

namespace pluff::test {

struct StepSpec {
    StepSpec(FilterName name, const char* params = nullptr, std::optional<IntensityCurve> curve = std::nullopt)
        : name(name), params(params), curve(std::move(curve)) {}
    FilterName name;
    const char* params; // the filter object, JSON; the class's defaults without
    std::optional<IntensityCurve> curve;
};

inline std::shared_ptr<Filter> makeStep(const StepSpec& spec) {
    auto step = std::make_shared<Filter>(spec.name);
    if (spec.params) step->filter()->decode(Json::parse(spec.params));
    if (spec.curve) step->intensityModel().setPoints(*spec.curve);
    return step;
}

inline std::shared_ptr<Effect> makeEffect(const std::vector<StepSpec>& steps, EffectType type = EffectType::effect) {
    auto effect = std::make_shared<Effect>("Test", type);
    effect->setTextures(std::make_shared<Textures>());
    for (const StepSpec& spec : steps) effect->appendFilter(makeStep(spec));
    return effect;
}

} // namespace pluff::test
