#pragma once
// A designer's reply as it may enter a pack: its recipe clamped, kept to the allowed kinds and to
// the textures the pack's library holds, with a line for each part that was left out on the way
// (steps that could not be read, then the texture notes). A reply none of whose steps survive
// makes no effect: `emptyReason()` says why, naming what was left out. Pure; any thread.

#include "Pluff/Effects/EffectRecipe.h"

#include <optional>
#include <string>
#include <vector>

namespace pluff {

struct LookAssistantReply;

struct ReplyRecipe {
    EffectRecipe recipe;
    std::vector<std::string> leftOut;

    // Why no effect can be made of it ("Claude's reply had no step Pluff could use…" and the
    // left-out lines); none when the recipe has a step.
    std::optional<std::string> emptyReason() const;
};

ReplyRecipe replyRecipe(const LookAssistantReply& reply, const EffectRecipe::Kinds& kinds, const Textures* textures);

} // namespace pluff
