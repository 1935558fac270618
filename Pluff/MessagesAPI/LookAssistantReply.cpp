/*
 * Describes to the service what a look reply must contain, and reads such a reply back. The schema
 * asks for steps as strings of compact JSON, so reading takes two passes: from_json reads the
 * outer object and parseSteps then parses each entry by itself. A bad step is set aside, while a
 * bad outer member throws.
 */
#include "Pluff/MessagesAPI/LookAssistantReply.h"

#include "PluffCore/Naming/DescriptionText.h"

namespace pluff {

const JSONValue& LookAssistantReply::schema() {
    static const JSONValue made = [] {
        // The example in the description is written by the recipe's own serialiser, so it follows
        // the step format when that changes.
        EffectRecipe::Step example{EffectRecipe::Exposure{0.3}, std::nullopt};
        JSONValue stepItem = {{"type", "string"},
                              {"description", "One step as compact JSON in the system prompt's format, e.g. " +
                                                  compactJsonString(example) + "."}};
        return objectSchema({
            {"name", {{"type", "string"}, {"description", "Short effect name, 1-3 words, title case."}}},
            {"summary", {{"type", "string"}, {"description", "One sentence describing the look."}}},
            {"notes", {{"type", "string"}, {"description", "Brief notes on what you changed and why, for the designer."}}},
            {"done",
             {{"type", "boolean"},
              {"description", "True only when reviewing renders and no further change is needed."}}},
            {"steps",
             {{"type", "array"}, {"description", "The filters, applied in order."}, {"items", stepItem}}},
        });
    }();
    return made;
}

std::pair<std::vector<EffectRecipe::Step>, std::vector<std::string>>
LookAssistantReply::parseSteps(const std::vector<JSONValue>& entries) {
    std::vector<EffectRecipe::Step> steps;
    std::vector<std::string> unreadable;
    for (const JSONValue& entry : entries) {
        std::string text;
        // An entry sent as a plain object instead of a string is written out as text and gets the
        // same chance to read as a step.
        if (entry.is_string()) {
            text = entry.get<std::string>();
        } else {
            try {
                text = entry.dump();
            } catch (const std::exception&) {
            }
        }
        try {
            // Each entry has its own try, so of three entries with a broken second one, the first
            // and third are still returned as steps.
            EffectRecipe::Step step;
            from_json(parseJson(text), step);
            steps.push_back(std::move(step));
        } catch (const std::exception&) {
            unreadable.push_back(text);
        }
    }
    return {std::move(steps), std::move(unreadable)};
}

void from_json(const JSONValue& json, LookAssistantReply& reply) {
    // Filled aside and moved over at the end, so `reply` keeps its old value when a member throws.
    LookAssistantReply read;
    // The name becomes an effect's name and a window's title: one line of a few words.
    read.name = normalizedLookName(json.at("name").get<std::string>());
    read.summary = json.at("summary").get<std::string>();
    read.notes = json.at("notes").get<std::string>();
    read.done = json.at("done").get<bool>();
    std::tie(read.steps, read.unreadableSteps) =
        LookAssistantReply::parseSteps(json.at("steps").get<std::vector<JSONValue>>());
    reply = std::move(read);
}

} // namespace pluff
