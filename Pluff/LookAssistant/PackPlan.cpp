/*
 * Turns pack plans and consistency replies into and out of JSON, and supplies the schemas that
 * describe both shapes. A plan read by from_json has its names shaped but may still hold blank or
 * repeated look names and any number of looks; normalized returns a tidied copy and leaves its
 * source as it was. The schemas, the readers and the writers spell the same keys separately, so a
 * renamed key has to change in each of them.
 */
#include "Pluff/LookAssistant/PackPlan.h"
#include "PluffCore/Naming/DescriptionText.h"
#include "PluffCore/Naming/NamingText.h"

#include <QString>
#include <QUuid>

#include <algorithm>
#include <set>

namespace pluff {

namespace {

JSONValue textProperty(const char* description) { return {{"type", "string"}, {"description", description}}; }

} // namespace

std::string newLookID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

const JSONValue& PackPlan::schema() {
    // Built on the first call and then shared; the returned reference stays valid until the
    // program's static objects are destroyed.
    static const JSONValue made = [] {
        const JSONValue look = objectSchema({
            {"name", textProperty("Look name, 1-3 words, title case, unique in the pack.")},
            {"description", textProperty("2-3 sentences specific enough to design from.")},
            {"difference", textProperty("One sentence on how it differs from the other looks.")},
        });
        return objectSchema({
            {"name", textProperty("Pack name, 1-3 words, title case.")},
            {"subtitle", textProperty("One short line describing the pack.")},
            {"style", textProperty("2-3 sentences on what every look in the pack shares.")},
            {"looks", {{"type", "array"}, {"items", look}}},
        });
    }();
    return made;
}

PackPlan PackPlan::normalized(int lookCount) const {
    using naming::trimmed;
    PackPlan plan{std::string(trimmed(name)), std::string(trimmed(subtitle)), std::string(trimmed(style)), {}};
    // Holds lowercased names only, so "Dusk" and "dusk" collide while each look keeps its own
    // spelling.
    std::set<std::string> kept;
    for (const Look& look : looks) {
        const std::string base(trimmed(look.name));
        if (base.empty()) continue;
        std::string candidate = base;
        // Numbered names are checked too: "Dusk", "dusk", "Dusk 2" become "Dusk", "dusk 2", "Dusk
        // 2 2", because the second look has already taken "dusk 2".
        for (int k = 2; kept.contains(naming::lowercased(candidate)); ++k) candidate = base + " " + std::to_string(k);
        kept.insert(naming::lowercased(candidate));
        plan.looks.push_back(
            {look.id, candidate, std::string(trimmed(look.description)), std::string(trimmed(look.difference))});
    }
    // Clamped while still signed, as a negative count would turn into a huge size_t: -3 gives 1,
    // 20 gives 12.
    const auto count = std::size_t(std::clamp(lookCount, 1, maximumLooks));
    // Only ever shortens; resizing a shorter plan would pad it with nameless looks. Blank looks
    // are already gone, so they use up no places.
    if (plan.looks.size() > count) plan.looks.resize(count);
    return plan;
}

void to_json(JSONValue& json, const PackPlan::Look& look) {
    json = {{"name", look.name}, {"description", look.description}, {"difference", look.difference}};
}

void from_json(const JSONValue& json, PackPlan::Look& look) {
    // Equality includes the id, so reading the same JSON twice gives looks that compare unequal.
    look.id = newLookID();
    look.name = normalizedLookName(json.at("name").get<std::string>());
    look.description = json.at("description").get<std::string>();
    look.difference = json.at("difference").get<std::string>();
}

void to_json(JSONValue& json, const PackPlan& plan) {
    json = {{"name", plan.name}, {"subtitle", plan.subtitle}, {"style", plan.style}, {"looks", plan.looks}};
}

void from_json(const JSONValue& json, PackPlan& plan) {
    // Filled in a local first, so a throw halfway leaves the caller's plan unchanged.
    PackPlan read;
    read.name = normalizedLookName(json.at("name").get<std::string>());
    read.subtitle = json.at("subtitle").get<std::string>();
    read.style = json.at("style").get<std::string>();
    const JSONValue& looks = json.at("looks");
    // Checked here so that the error names the member; 302 is the JSON library's id for a type
    // mismatch.
    if (!looks.is_array()) throw JSONValue::type_error::create(302, "\"looks\" is not an array", &looks);
    read.looks = looks.get<std::vector<PackPlan::Look>>();
    plan = std::move(read);
}

const JSONValue& PackConsistencyReply::schema() {
    static const JSONValue made = [] {
        const JSONValue step = textProperty("One step as compact JSON in the system prompt's format.");
        // The "required" list stays a JSON array because its items are plain strings; a braced
        // list made up only of string-led pairs becomes an object.
        const JSONValue look = {
            {"type", "object"},
            {"properties",
             {{"name", textProperty("The look's name exactly as labelled.")},
              {"steps", {{"type", "array"}, {"items", step}}}}},
            {"required", {"name", "steps"}},
            {"additionalProperties", false},
        };
        return JSONValue{
            {"type", "object"},
            {"properties",
             {{"notes", textProperty("Brief notes on what you changed across the pack and why.")},
              {"looks",
               {{"type", "array"},
                {"description", "Only the looks you change, each with its complete new recipe."},
                {"items", look}}}}},
            {"required", {"looks", "notes"}},
            {"additionalProperties", false},
        };
    }();
    return made;
}

void from_json(const JSONValue& json, PackConsistencyReply::Look& look) {
    // Kept exactly as received, unlike a plan look's name, since the schema asks for the label
    // unaltered.
    look.name = json.at("name").get<std::string>();
    const JSONValue& steps = json.at("steps");
    if (!steps.is_array()) throw JSONValue::type_error::create(302, "\"steps\" is not an array", &steps);
    // Steps stay raw values: one sent as a string of JSON remains a string and is not parsed here.
    look.steps = steps.get<std::vector<JSONValue>>();
}

void from_json(const JSONValue& json, PackConsistencyReply& reply) {
    PackConsistencyReply read;
    read.notes = json.at("notes").get<std::string>();
    const JSONValue& looks = json.at("looks");
    if (!looks.is_array()) throw JSONValue::type_error::create(302, "\"looks\" is not an array", &looks);
    read.looks = looks.get<std::vector<PackConsistencyReply::Look>>();
    reply = std::move(read);
}

std::string_view rawValue(PackTarget target) { return target == PackTarget::openPack ? "openPack" : "newPack"; }

// Inverse of rawValue; the match is exact and case-sensitive, and other text gives nullopt.
std::optional<PackTarget> packTarget(std::string_view rawValue) {
    if (rawValue == "openPack") return PackTarget::openPack;
    if (rawValue == "newPack") return PackTarget::newPack;
    return std::nullopt;
}

std::string PackLookStatus::label() const {
    switch (kind) {
    case Case::correcting: return "Correcting " + std::to_string(round) + "/" + std::to_string(of) + "\u2026";
    case Case::failed: return "Failed: " + message;
    case Case::queued: return "Queued";
    case Case::drafting: return "Drafting\u2026";
    case Case::done: return "Done";
    case Case::cancelled: return "Cancelled";
    }
    // Reached only if kind holds a value outside the enumerators.
    return {};
}

} // namespace pluff
