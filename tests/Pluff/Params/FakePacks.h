#pragma once
// A resolver standing in for the loaded effect packs: effects by id, as a test puts them in.

#include "Pluff/Params/EffectsParams.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace pluff::test {

class FakePacks : public EffectResolver {
public:
    std::map<std::string, std::shared_ptr<const Effect>, std::less<>> effects;
    std::shared_ptr<const Effect> effect(std::string_view id) const override {
        auto it = effects.find(id);
        return it == effects.end() ? nullptr : it->second;
    }
};

} // namespace pluff::test
