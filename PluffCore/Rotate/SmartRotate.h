#pragma once
// The suggested quarter turn that puts an image upright.
//
// The analysis step looks at the image in each quarter turn and measures upright faces, upright
// people and readable text for each; `SmartRotate::decide` turns those measurements into a
// suggestion. People outrank text: text counts only when no turn shows noticeable face or body
// evidence, and a turn is suggested only when it clearly beats the runner-up. Turns are degrees
// clockwise, 0, 90, 180 or 270. Pure values; any thread.

#include "PluffCore/Base/Json.h"

#include <optional>
#include <span>
#include <string_view>

namespace pluff {

// The evidence measured with the image turned by `degrees`.
struct RotationCandidate {
    int degrees = 0;
    double faces = 0;  // sum of the confidences of the upright faces
    double people = 0; // sum of the confidences of the upright body poses
    double text = 0;   // recognised characters reading this way, weighted by confidence; 0 when not looked for

    bool operator==(const RotationCandidate&) const = default;
};

struct RotationAnalysis {
    enum class Reason { faces, people, text, none };

    int degrees = 0;       // the suggested turn
    double confidence = 0; // 1 − runner-up ÷ winner; 0 for none
    Reason reason = Reason::none;

    RotationAnalysis() = default;
    // Snaps `degrees` to the nearest quarter turn in 0..<360.
    RotationAnalysis(int degrees, double confidence, Reason reason);

    // No suggestion: degrees 0, confidence 0, reason none.
    static const RotationAnalysis& none();
    bool rotates() const { return degrees != 0; }
    bool operator==(const RotationAnalysis&) const = default;
};

std::string_view textValue(RotationAnalysis::Reason reason);
std::optional<RotationAnalysis::Reason> rotationReason(std::string_view text); // exact, case-sensitive

// JSON: {"degrees", "confidence", "reason"}, all required; degrees are read as stored.
void to_json(Json& j, RotationAnalysis::Reason reason);
void from_json(const Json& j, RotationAnalysis::Reason& reason);
void to_json(Json& j, const RotationAnalysis& a);
void from_json(const Json& j, RotationAnalysis& a);

namespace SmartRotate {

// Face plus body evidence from which a turn counts as showing people.
inline constexpr double peoplePresentScore = 0.15;

// The candidates come one per quarter turn, in the order 0, 90, 180, 270; candidates of any other
// angle are dropped. Every doubtful case gives RotationAnalysis::none(); a winning turn of 0 is
// still a suggestion.
RotationAnalysis decide(std::span<const RotationCandidate> candidates);

} // namespace SmartRotate

} // namespace pluff
