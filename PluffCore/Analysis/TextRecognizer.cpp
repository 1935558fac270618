/*
 * Builds lines out of recognised words and works out the turned rectangles that hold them or parts
 * of them. Normalised corners are scaled to pixels, projected onto one axis along the line (u) and
 * one across it (v), and scaled back, because angles are distorted in normalised units. A
 * recogniser assembles its observations with lineFromWords; rangeQuad later picks characters out
 * of such a line by byte range, so the ranges stored with the characters must stay in step with
 * the joined text.
 */
#include "PluffCore/Analysis/TextRecognizer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pluff::analysis {

namespace {
// Stands in 1 by 1 for an empty size, which keeps the later divisions defined and measures
// directly in normalised units.
Size usableSize(const Size& size) { return size.isEmpty() ? Size{1, 1} : size; }
} // namespace

double lineAngle(const Quad& quad, const Size& imageSize) {
    Size s = usableSize(imageSize);
    auto direction = [&](const Point& from, const Point& to) {
        return std::atan2((to.y - from.y) * s.height, (to.x - from.x) * s.width);
    };
    double a = direction(quad.topLeft, quad.topRight);
    double b = direction(quad.bottomLeft, quad.bottomRight);
    // Adding sines and cosines averages directions correctly across the ±180° seam: edges at 179°
    // and −179° give 180°, where a plain mean would give 0°.
    return std::atan2(std::sin(a) + std::sin(b), std::cos(a) + std::cos(b));
}

Quad enclosingQuad(const std::vector<Quad>& boxes, double angle, const Size& imageSize) {
    // With no corners the limits below would stay infinite and end up in the result.
    if (boxes.empty()) return {};
    Size s = usableSize(imageSize);
    const double c = std::cos(angle);
    const double sn = std::sin(angle);
    double u0 = std::numeric_limits<double>::infinity(), v0 = u0;
    double u1 = -u0, v1 = -u0;
    for (const Quad& box : boxes) {
        for (const Point& p : box.corners()) {
            double x = p.x * s.width;
            double y = p.y * s.height;
            // Turns the point back by the angle, so the line lies level in u and v. At 90°, pixel
            // (0, 10) becomes u = 10, v = 0.
            double u = x * c + y * sn;
            double v = -x * sn + y * c;
            u0 = std::min(u0, u);
            u1 = std::max(u1, u);
            v0 = std::min(v0, v);
            v1 = std::max(v1, v);
        }
    }
    // The inverse turn, followed by division back to normalised units.
    auto back = [&](double u, double v) { return Point{(u * c - v * sn) / s.width, (u * sn + v * c) / s.height}; };
    return {back(u0, v0), back(u1, v0), back(u1, v1), back(u0, v1)};
}

std::optional<Quad> rangeQuad(const TextObservation& line, TextRange range, const Size& imageSize) {
    if (!line.candidate || range.size() == 0) return std::nullopt;
    std::vector<Quad> boxes;
    for (const CharacterBox& character : line.candidate->characters) {
        const TextRange& r = character.range;
        // Ranges are half-open: a character at 3–5 is touched by 4–6 but not by 5–7. One touched
        // in part of its bytes counts whole. The size check is needed because an empty range lying
        // inside the wanted one would pass the overlap test.
        if (r.size() > 0 && r.begin < range.end && range.begin < r.end) boxes.push_back(character.box);
    }
    if (boxes.empty()) return std::nullopt;
    // The angle comes from the whole line, as a few character boxes say little about its slope.
    return enclosingQuad(boxes, lineAngle(line.quad, imageSize), imageSize);
}

namespace {

bool hasLetterOrDigit(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // Decodes whole code points, so letters outside ASCII count as well. The macro advances i
        // itself, and malformed bytes give a negative value, which is passed over.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_isalnum(c)) return true;
    }
    return false;
}

// A word's reach along its line (u) and across it (v), in pixels.
struct WordExtent {
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
};

WordExtent extentOf(const RecognizedWord& word, double angle, const Size& s) {
    const double c = std::cos(angle), sn = std::sin(angle);
    // The limits start inverted so the first corner sets them; a word without characters would
    // keep them infinite, which is why lineFromWords filters those out beforehand.
    WordExtent e{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const CharacterBox& character : word.characters)
        for (const Point& p : character.box.corners()) {
            const double x = p.x * s.width, y = p.y * s.height;
            const double u = x * c + y * sn, v = -x * sn + y * c;
            e.u0 = std::min(e.u0, u);
            e.u1 = std::max(e.u1, u);
            e.v0 = std::min(e.v0, v);
            e.v1 = std::max(e.v1, v);
        }
    return e;
}

constexpr double confidentReading = 0.6;

} // namespace

std::optional<TextObservation> lineFromWords(const std::vector<RecognizedWord>& read, double confidence,
                                             double angle, const Size& imageSize) {
    const Size s = usableSize(imageSize);
    std::vector<const RecognizedWord*> words;
    // Words without character boxes have no place on the line, so they are dropped wherever they
    // stand, text included.
    for (const RecognizedWord& word : read)
        if (!word.characters.empty()) words.push_back(&word);
    std::vector<WordExtent> extents;
    std::vector<double> heights;
    for (const RecognizedWord* word : words) {
        extents.push_back(extentOf(*word, angle, s));
        // Doubtful readings and bare marks do not set the scale, so a tall drawing cannot stretch
        // the gap it is judged by.
        if (word->confidence >= confidentReading && hasLetterOrDigit(word->text))
            heights.push_back(extents.back().v1 - extents.back().v0);
    }
    double height = 0;
    if (!heights.empty()) {
        // Puts just the middle element in its place, which is all the median needs: heights 20, 60
        // and 22 give 22.
        std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
        height = heights[heights.size() / 2];
    }
    // Whether the word at `i` is left out at its end of the line, `next` being the word beside it
    // towards the middle.
    const auto leftOut = [&](std::size_t i, std::optional<std::size_t> next) {
        if (!hasLetterOrDigit(words[i]->text)) return true;
        // With no neighbour, or no confident word to give a height, there is nothing to measure
        // against and a word with letters or digits stays.
        if (words[i]->confidence >= confidentReading || !next || !(height > 0)) return false;
        // The neighbour lies to the right at the line's start and to the left at its end. With
        // height 20, a doubtful word ending at 100 is dropped if the next begins at 130 and kept
        // if it begins at 115.
        const double gap = *next > i ? extents[*next].u0 - extents[i].u1 : extents[i].u0 - extents[*next].u1;
        return gap > height;
    };
    // Trimming stops at the first word kept from either side, so doubtful words in the middle
    // stay.
    std::size_t first = 0, end = words.size();
    while (first < end && leftOut(first, first + 1 < end ? std::optional(first + 1) : std::nullopt)) ++first;
    while (end > first && leftOut(end - 1, end - 1 > first ? std::optional(end - 2) : std::nullopt)) --end;
    if (first == end) return std::nullopt;

    TextCandidate candidate{"", confidence, {}};
    std::vector<Quad> boxes;
    for (std::size_t i = first; i < end; ++i) {
        if (!candidate.text.empty()) candidate.text += ' ';
        // Character ranges count from their own word and are shifted to the joined text: after
        // "ab", the word "cd" starts at offset 3, so its "d" moves from 1–2 to 4–5.
        const std::size_t offset = candidate.text.size();
        candidate.text += words[i]->text;
        for (const CharacterBox& character : words[i]->characters) {
            candidate.characters.push_back({{character.range.begin + offset, character.range.end + offset}, character.box});
            boxes.push_back(character.box);
        }
    }
    return TextObservation{enclosingQuad(boxes, angle, imageSize), std::move(candidate)};
}

} // namespace pluff::analysis
