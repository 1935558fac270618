#pragma once
// The reply of one look request (a design, a correction round, a refinement, a strength variant, a
// reference match): a recipe's name, summary and steps, notes for the designer and whether the
// look is done.
//
// - JSON: "name", "summary", "notes" (texts), "done" (Boolean) and "steps" (an array) are all
//   required; other members are ignored. Each step travels as a string holding one step's compact
//   JSON (EffectRecipe.h); an entry that does not read as a step is kept, as its text, among
//   `unreadableSteps`, never dropped silently. The name is read as a look's name
//   (normalizedLookName, DescriptionText.h: one line, at most 60 characters).
// - `usage` is zero after reading: the caller puts the send's usage there.

#include "Pluff/Effects/EffectRecipe.h"
#include "Pluff/MessagesAPI/JSONValue.h"
#include "Pluff/MessagesAPI/LookAssistantClient.h"

#include <string>
#include <utility>
#include <vector>

namespace pluff {

struct LookAssistantReply {
    std::string name;
    std::string summary;
    std::string notes;
    bool done = false;
    std::vector<EffectRecipe::Step> steps;
    std::vector<std::string> unreadableSteps;
    LookAssistantUsage usage;

    // The JSON schema of a look reply, made once.
    static const JSONValue& schema();
    // The steps that read, and the texts of the entries that do not, both in the entries' order.
    static std::pair<std::vector<EffectRecipe::Step>, std::vector<std::string>>
    parseSteps(const std::vector<JSONValue>& entries);

    bool operator==(const LookAssistantReply&) const = default;
};

// Throws on a missing member or a wrong type (the send turns that into `unreadableReply`).
void from_json(const JSONValue& json, LookAssistantReply& reply);

} // namespace pluff
