#pragma once
// Text recognition as the analyses see it: an interface that reads the lines of text in an image,
// and the observations it reports. The shipped recogniser is TesseractTextRecognizer; tests give
// the analyses observations of their own.
//
// Coordinates follow AnalysisImage.h: points normalised to the recognised image, origin top-left.
// Texts are UTF-8; ranges are byte ranges of a candidate's text (see SensitiveText.h).

#include "PluffCore/Analysis/AnalysisImage.h"
#include "PluffCore/Sensitive/SensitiveText.h"

#include <optional>
#include <string>
#include <vector>

namespace pluff::analysis {

// One character of a reading with the box it was read from.
struct CharacterBox {
    TextRange range;
    Quad box;
    bool operator==(const CharacterBox&) const = default;
};

// The best reading of a line.
struct TextCandidate {
    std::string text;
    double confidence = 0;                 // 0…1
    std::vector<CharacterBox> characters;  // in text order; separators between words have none
    bool operator==(const TextCandidate&) const = default;
};

// One line of text: its corners and its best reading (none when the recogniser has no reading).
struct TextObservation {
    Quad quad;
    std::optional<TextCandidate> candidate;
    bool operator==(const TextObservation&) const = default;
};

// One word as a recogniser read it: its text, the boxes of its characters (ranges into `text`) and
// how sure the reading is.
struct RecognizedWord {
    std::string text;
    double confidence = 0; // 0…1
    std::vector<CharacterBox> characters;
};

// A line made of the words read on it, in order, joined by single spaces; its corners hold every
// character kept, turned by `angle` (radians, pixels of an image of `imageSize`). Words at either
// end that are not text are left out: those with no letter or digit, and those read with a
// confidence under 0.6 that stand further from the next word than the line's confident words are
// high (how a drawing beside the text comes back). None when no word is left.
std::optional<TextObservation> lineFromWords(const std::vector<RecognizedWord>& words, double confidence,
                                             double angle, const Size& imageSize);

class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // The lines of text in the image, in reading order. Never throws: a failure gives no lines.
    virtual std::vector<TextObservation> recognize(const Image& image) const = 0;
};

// The corners of a range of a line's reading: the smallest rectangle, turned with the line, that
// holds the boxes of every character the range touches. None when the range touches no
// character box. `imageSize` is the recognised image's size in pixels (the turn is measured
// there).
std::optional<Quad> rangeQuad(const TextObservation& line, TextRange range, const Size& imageSize);

// The smallest rectangle turned by `angle` (radians, clockwise, measured in pixels of an image of
// `imageSize`) that holds every corner of `boxes`; corners normalised, its own top-left first.
Quad enclosingQuad(const std::vector<Quad>& boxes, double angle, const Size& imageSize);

// The turn of a line in pixels of an image of `imageSize`: the mean direction of its top and
// bottom edges.
double lineAngle(const Quad& quad, const Size& imageSize);

} // namespace pluff::analysis
