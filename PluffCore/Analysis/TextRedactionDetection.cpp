/*
 * Turns recognised lines into detections to cover. Each line with a reading gives a detection for
 * the whole line, followed by its e-mails and written codes; names come last, since they are
 * searched over all the lines together. Matches inside a line go from byte range to turned quad to
 * box, measured in pixels of the analysed image.
 */
#include "PluffCore/Analysis/TextRedactionDetection.h"

#include "PluffCore/Sensitive/NameHeuristics.h"

namespace pluff::analysis {

namespace {

RedactDetection detection(RedactDetection::Kind kind, const RedactBox& box) {
    RedactDetection d;
    d.kind = kind;
    d.rect = box.rect;
    d.angle = box.angle;
    return d;
}

// The detection covering the characters of `range`; none when they have no usable box.
std::optional<RedactDetection> rangeDetection(const TextObservation& line, TextRange range, RedactDetection::Kind kind,
                                              const Size& imageSize) {
    std::optional<Quad> quad = rangeQuad(line, range, imageSize);
    // Clipping serves just this test for matches wholly outside the image; the box is made from
    // the unclipped quad, which keeps its turn.
    if (!quad || clippedToImage(quad->boundingBox()).isEmpty()) return std::nullopt;
    return detection(kind, detectionBox(*quad, imageSize));
}

} // namespace

std::vector<RedactDetection> detectTextRedactions(const std::vector<TextObservation>& observations,
                                                  const Size& imageSize) {
    std::vector<RedactDetection> detections;
    std::vector<TextObservation> lines;
    using Kind = RedactDetection::Kind;
    for (const TextObservation& observation : observations) {
        // A line without a reading gives no detection at all, not even for the line as a whole.
        if (!observation.candidate) continue;
        lines.push_back(observation);
        detections.push_back(detection(Kind::text, detectionBox(observation.quad, imageSize)));
        const std::string& text = observation.candidate->text;
        for (const TextRange& range : SensitiveText::emails(text)) {
            if (auto d = rangeDetection(observation, range, Kind::email, imageSize)) detections.push_back(*d);
        }
        for (const TextRange& range : SensitiveText::codes(text)) {
            if (auto d = rangeDetection(observation, range, Kind::writtenCode, imageSize)) detections.push_back(*d);
        }
    }
    // Runs after the loop because the heuristics take every line's text and position in one call.
    std::vector<RedactDetection> names = detectNameRedactions(lines, imageSize);
    detections.insert(detections.end(), names.begin(), names.end());
    return detections;
}

std::vector<RedactDetection> detectNameRedactions(const std::vector<TextObservation>& lines, const Size& imageSize) {
    // A line without a reading still gets an entry with empty text, so that positions here match
    // those in `lines`; match.line is used as an index into both.
    std::vector<NameLine> nameLines;
    for (const TextObservation& line : lines)
        nameLines.push_back({line.candidate ? line.candidate->text : std::string(), clippedToImage(line.quad.boundingBox())});

    // Sorting matches by line makes the detections follow line order, whatever order the
    // heuristics report them in.
    std::vector<std::vector<TextRange>> ranges(lines.size());
    for (const NameHeuristics::Match& match : NameHeuristics::names(nameLines)) ranges[match.line].push_back(match.range);

    std::vector<RedactDetection> detections;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (const TextRange& range : mergedRanges(ranges[i])) {
            if (auto d = rangeDetection(lines[i], range, RedactDetection::Kind::name, imageSize)) detections.push_back(*d);
        }
    }
    return detections;
}

} // namespace pluff::analysis
