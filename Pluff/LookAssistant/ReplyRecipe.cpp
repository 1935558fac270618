/*
 * Turns a parsed reply into a recipe and the lines that explain what was dropped from it.
 */
#include "Pluff/LookAssistant/ReplyRecipe.h"

#include "Pluff/MessagesAPI/LookAssistantReply.h"

namespace pluff {

ReplyRecipe replyRecipe(const LookAssistantReply& reply, const EffectRecipe::Kinds& kinds, const Textures* textures) {
    // Textures are resolved last, so the notes concern steps that passed the kinds filter.
    const auto resolved =
        EffectRecipe{reply.name, reply.summary, reply.steps}.clamped().keeping(kinds).resolvingTextures(textures);
    ReplyRecipe made{resolved.recipe, {}};
    for (const auto& step : reply.unreadableSteps) made.leftOut.push_back("Left out a step Pluff couldn't read: " + step);
    made.leftOut.insert(made.leftOut.end(), resolved.notes.begin(), resolved.notes.end());
    return made;
}

std::optional<std::string> ReplyRecipe::emptyReason() const {
    if (!recipe.steps.empty()) return std::nullopt;
    std::string reason = "Claude's reply had no step Pluff could use, so no effect was made.";
    // Each left-out line follows on its own line, in the order replyRecipe() stored them.
    for (const auto& line : leftOut) reason += "\n" + line;
    return reason;
}

} // namespace pluff
