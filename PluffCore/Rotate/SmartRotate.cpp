/*
 * Turns the evidence measured for each quarter turn into one suggested turn, and maps that
 * suggestion to and from text and JSON. decide() filters the candidates, chooses between body
 * evidence and text evidence, then ranks by the chosen score and applies an absolute threshold and
 * a two-to-one lead. A case that fails either test ends in the shared "none" value.
 */
#include "PluffCore/Rotate/SmartRotate.h"

#include "PluffCore/Base/EnumText.h"
#include "PluffCore/Rotate/RotateParams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace pluff {

namespace {

using Reason = RotationAnalysis::Reason;
constexpr std::array<Reason, 4> allReasons{Reason::faces, Reason::people, Reason::text, Reason::none};

// The winner by `score` (first of equals) and the runner-up's score, 0 when there is none.
// A score that is not a number is no evidence: it sorts last, never passes a threshold as the
// winner, and counts as 0 as the runner-up, so a suggestion's confidence is always a number.
template <class Score>
std::pair<const RotationCandidate*, double> ranked(std::vector<RotationCandidate>& kept, Score score) {
    // Comparing with NaN is false both ways, which would break the ordering std::stable_sort
    // requires; mapping it to minus infinity keeps the order valid.
    auto key = [&](const RotationCandidate& c) {
        double v = score(c);
        return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v;
    };
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const RotationCandidate& a, const RotationCandidate& b) { return key(a) > key(b); });
    // Needs a non-empty `kept`. The returned pointer refers into that vector, so it holds only
    // while the vector is alive and unchanged.
    double second = kept.size() > 1 ? score(kept[1]) : 0.0;
    return {&kept[0], std::isnan(second) ? 0.0 : second};
}

} // namespace

// The initialiser reads the parameter, not the member of the same name, so −90 is stored as 270.
RotationAnalysis::RotationAnalysis(int degrees, double confidence, Reason reason)
    : degrees(RotateParams::normalized(degrees)), confidence(confidence), reason(reason) {}

const RotationAnalysis& RotationAnalysis::none() {
    static const RotationAnalysis value;
    return value;
}

std::string_view textValue(RotationAnalysis::Reason reason) {
    switch (reason) {
    case Reason::faces: return "faces";
    case Reason::people: return "people";
    case Reason::text: return "text";
    case Reason::none: return "none";
    }
    // Reached only by a value outside the enumerators.
    return "none";
}

std::optional<RotationAnalysis::Reason> rotationReason(std::string_view value) { return enumFromText(allReasons, value); }

void to_json(Json& j, RotationAnalysis::Reason reason) { j = std::string(textValue(reason)); }

void from_json(const Json& j, RotationAnalysis::Reason& reason) { reason = readEnumText(j, allReasons, "reason"); }

void to_json(Json& j, const RotationAnalysis& a) {
    j = Json::object();
    j["degrees"] = a.degrees;
    j["confidence"] = finite(a.confidence, "confidence");
    j["reason"] = a.reason;
}

void from_json(const Json& j, RotationAnalysis& a) {
    requireObject(j, "RotationAnalysis");
    RotationAnalysis r;
    r.degrees = readRequiredInt(j, "degrees");
    r.confidence = readRequired<double>(j, "confidence");
    r.reason = readRequired<RotationAnalysis::Reason>(j, "reason");
    // Assigned after the three required fields are read, so a throw part-way leaves `a` untouched.
    a = r;
}

namespace SmartRotate {

RotationAnalysis decide(std::span<const RotationCandidate> candidates) {
    std::vector<RotationCandidate> kept;
    for (const auto& c : candidates) {
        // Angles are matched exactly and not normalised: −90 or 360 is dropped.
        if (c.degrees == 0 || c.degrees == 90 || c.degrees == 180 || c.degrees == 270) kept.push_back(c);
    }
    if (kept.empty()) return RotationAnalysis::none();

    auto bodies = [](const RotationCandidate& c) { return c.faces + c.people; };
    const bool peoplePresent =
        std::any_of(kept.begin(), kept.end(), [&](const auto& c) { return bodies(c) >= peoplePresentScore; });

    // Once any turn shows people, text is not consulted, even if the body scores then prove too
    // weak or too close.
    if (peoplePresent) {
        auto [first, second] = ranked(kept, bodies);
        const double top = bodies(*first);
        // The comparisons are negated so that NaN fails them. Scores 0.9 and 0.3 pass (0.9 ≥ 0.6
        // on both counts) with confidence 1 − 0.3 ÷ 0.9, about 0.67; 0.9 and 0.5 fail, as 0.9 is
        // below 1.0.
        if (!(top >= 0.6) || !(top >= 2 * second)) return RotationAnalysis::none();
        // Equal shares are reported as faces.
        auto reason = first->faces >= first->people ? RotationAnalysis::Reason::faces : RotationAnalysis::Reason::people;
        return {first->degrees, 1 - second / top, reason};
    }

    auto [first, second] = ranked(kept, [](const RotationCandidate& c) { return c.text; });
    const double top = first->text;
    // The threshold also keeps `top` above zero for the division below. Scores 30 and 10 give
    // confidence of about 0.67; 13 and 7 give no suggestion, as 13 is below 14.
    if (!(top >= 12) || !(top >= 2 * second)) return RotationAnalysis::none();
    return {first->degrees, 1 - second / top, RotationAnalysis::Reason::text};
}

} // namespace SmartRotate

} // namespace pluff
