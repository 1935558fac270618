#pragma once
// The pack generator's values: the plan of a pack (its name, subtitle, shared style and looks), the
// consistency reply that adjusts looks of a built pack, the JSON schemas sent with those two
// requests, and the progress of each look of a build run.
//
// - JSON: keys equal the field names. A plan needs "name", "subtitle", "style" and "looks", a look
//   "name", "description" and "difference", a consistency reply "notes" and "looks", each of its
//   looks "name" and "steps"; a missing member or a wrong type throws (the messages client turns
//   that into an unreadable reply). Other members are ignored. A look's `id` is never written and a
//   read look gets a new one. A read plan's and look's names are read as look names
//   (normalizedLookName, DescriptionText.h: one line, at most 60 characters).
// - Plain values; any thread. The schemas are made once and never change.

#include "Pluff/MessagesAPI/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

struct PackPlan {
    struct Look {
        std::string id; // UUID text; identity inside the generator only
        std::string name;
        std::string description;
        std::string difference;
        bool operator==(const Look&) const = default;
    };

    std::string name;
    std::string subtitle;
    std::string style;
    std::vector<Look> looks;

    static constexpr int maximumLooks = 12;

    // The plan's output schema: required ["looks", "name", "style", "subtitle"], the looks'
    // ["description", "difference", "name"].
    static const JSONValue& schema();

    // Texts trimmed; looks with blank names dropped; names made unique regardless of case by " 2",
    // " 3", … on the trimmed name; then the first `lookCount` (raised to 1, lowered to 12) kept.
    PackPlan normalized(int lookCount) const;

    bool operator==(const PackPlan&) const = default;
};

// A new random look id.
std::string newLookID();

void to_json(JSONValue& json, const PackPlan::Look& look);
void from_json(const JSONValue& json, PackPlan::Look& look);
void to_json(JSONValue& json, const PackPlan& plan);
void from_json(const JSONValue& json, PackPlan& plan);

struct PackConsistencyReply {
    struct Look {
        std::string name;
        std::vector<JSONValue> steps;
    };
    std::string notes;
    std::vector<Look> looks; // only the looks the service changes

    static const JSONValue& schema();
};

void from_json(const JSONValue& json, PackConsistencyReply::Look& look);
void from_json(const JSONValue& json, PackConsistencyReply& reply);

// Where a build puts its looks. Text values are the case names.
enum class PackTarget { openPack, newPack };
std::string_view rawValue(PackTarget target);
std::optional<PackTarget> packTarget(std::string_view rawValue);

// The state of one look of a run.
struct PackLookStatus {
    enum class Case { correcting, failed, queued, drafting, done, cancelled };
    Case kind = Case::queued;
    int round = 0;       // correcting
    int of = 0;          // correcting
    std::string message; // failed

    static PackLookStatus correcting(int round, int of) { return {Case::correcting, round, of, {}}; }
    static PackLookStatus failed(std::string message) { return {Case::failed, 0, 0, std::move(message)}; }
    static PackLookStatus queued() { return {Case::queued, 0, 0, {}}; }
    static PackLookStatus drafting() { return {Case::drafting, 0, 0, {}}; }
    static PackLookStatus done() { return {Case::done, 0, 0, {}}; }
    static PackLookStatus cancelled() { return {Case::cancelled, 0, 0, {}}; }

    // "Correcting 1/2…", "Failed: <message>", "Queued", "Drafting…", "Done", "Cancelled".
    std::string label() const;
    // Queued, drafting or correcting.
    bool isActive() const { return kind == Case::queued || kind == Case::drafting || kind == Case::correcting; }
    bool operator==(const PackLookStatus&) const = default;
};

// One look of a build run.
struct PackLookRun {
    std::string id; // the plan look's id
    PackPlan::Look look;
    PackLookStatus status;
    std::optional<std::string> effectID;
    std::string notes;
    bool operator==(const PackLookRun&) const = default;
};

} // namespace pluff
