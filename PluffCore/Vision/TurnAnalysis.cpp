/*
 * Gathers the evidence for an automatic quarter turn and for straightening, and passes it to the
 * deciding classes. For rotation, the grey pixels are searched in four turns for faces and people,
 * and text is read only when those are too weak; the scores become one candidate per turn. For
 * straightening, a Hough tilt must be found before the luma line is measured. The overloads taking
 * a path or an image load, shrink and grey the picture, then end in the overload that takes grey
 * pixels.
 */
#include "PluffCore/Vision/TurnAnalysis.h"

#include "PluffCore/Analysis/TesseractTextRecognizer.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Rotate/RotateImage.h"
#include "PluffCore/Straighten/HorizonLine.h"
#include "PluffCore/Vision/SubjectAnalysis.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace pluff::analysis {
namespace {

constexpr int quarterTurns[] = {0, 90, 180, 270};

// A normalised point of the pixels turned clockwise by `degrees`, in the pixels as given.
Point unturned(const Point& p, int degrees)
{
    // At 90 the picture's lower-left corner has become the upper-left one, so (0, 0) goes back to
    // (0, 1).
    switch (degrees) {
    case 90: return {p.y, 1 - p.x};
    case 180: return {1 - p.x, 1 - p.y};
    case 270: return {1 - p.y, p.x};
    default: return p;
    }
}

// The face and person detectors are the thread's crop-subject ones.
struct ThreadRotationDetectors {
    // Must stay declared before `detectors`, which stores its address. A copy of this struct would
    // still point at the recogniser of the original.
    TesseractTextRecognizer text;
    RotationDetectors detectors{defaultSubjectDetectors().faces, defaultSubjectDetectors().people, &text};
};

double sumOfConfidences(const std::vector<Finding>& findings)
{
    double sum = 0;
    for (const Finding& f : findings)
        sum += f.confidence;
    return sum;
}

} // namespace

const RotationDetectors& defaultRotationDetectors()
{
    thread_local const ThreadRotationDetectors detectors;
    return detectors.detectors;
}

std::vector<TextObservation> textLinesInEveryTurn(const GreyPixels& grey, const TextRecognizer& recognizer)
{
    std::vector<TextObservation> found;
    if (grey.isEmpty())
        return found;
    for (const int q : quarterTurns) {
        for (TextObservation& line : recognizer.recognize(greyImage(turnedGrey(grey, q)))) {
            // Corners move but keep their names, so topLeft to topRight still follows the reading
            // order, now in the given picture; readingDirection depends on that. A line read in
            // several turns is kept once for each.
            line.quad = line.quad.mapped([q](const Point& p) { return unturned(p, q); });
            if (line.candidate)
                for (CharacterBox& c : line.candidate->characters)
                    c.box = c.box.mapped([q](const Point& p) { return unturned(p, q); });
            found.push_back(std::move(line));
        }
    }
    return found;
}

std::optional<int> readingDirection(const Quad& line, const PixelSize& size)
{
    const double dx = (line.topRight.x - line.topLeft.x) * double(size.width);
    const double dy = (line.topLeft.y - line.topRight.y) * double(size.height); // y up
    // Normalised corners are scaled to pixels first, since a non-square picture would distort the
    // slope. At 1000 × 500, a top edge from (0.1, 0.8) to (0.1, 0.2) has dx = 0 and dy = 300,
    // giving 90. The zero test keeps a line without length from passing as 0 ≥ 0.
    if (std::abs(dx) >= 2 * std::abs(dy) && dx != 0)
        return dx > 0 ? 0 : 180;
    if (std::abs(dy) >= 2 * std::abs(dx) && dy != 0)
        return dy > 0 ? 90 : 270;
    return std::nullopt;
}

double textLineScore(const TextObservation& line)
{
    if (!line.candidate)
        return 0;
    const std::string& text = line.candidate->text;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t i = 0;
    int count = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        // U8_NEXT advances `i` past each character and yields a negative value for malformed
        // UTF-8, which is skipped rather than counted.
        if (c >= 0 && u_isalnum(c))
            ++count;
    }
    return count * line.candidate->confidence;
}

std::vector<RotationCandidate> rotationCandidates(const GreyPixels& grey, const RotationDetectors& detectors)
{
    std::vector<RotationCandidate> candidates;
    if (grey.isEmpty())
        return candidates;
    bool peoplePresent = false;
    for (const int q : quarterTurns) {
        const GreyPixels turned = turnedGrey(grey, q);
        RotationCandidate c{q, 0, 0, 0};
        if (detectors.faces)
            c.faces = sumOfConfidences(detectors.faces->faces(turned));
        if (detectors.people)
            c.people = sumOfConfidences(detectors.people->people(turned));
        peoplePresent = peoplePresent || c.faces + c.people >= SmartRotate::peoplePresentScore;
        candidates.push_back(c);
    }
    // Text scores stay 0 here, which also saves four recogniser passes.
    if (peoplePresent || !detectors.text)
        return candidates;
    // The score goes to the direction the line runs in, not the turn it was read in. Indexing by
    // direction / 90 relies on the candidates having been pushed in the order of quarterTurns.
    for (const TextObservation& line : textLinesInEveryTurn(grey, *detectors.text))
        if (const auto direction = readingDirection(line.quad, grey.size))
            candidates[std::size_t(*direction / 90)].text += textLineScore(line);
    return candidates;
}

RotationAnalysis analyzeRotation(const GreyPixels& grey, const RotationDetectors& detectors)
{
    if (grey.isEmpty())
        return RotationAnalysis::none();
    return SmartRotate::decide(rotationCandidates(grey, detectors));
}

RotationAnalysis analyzeRotation(const Image& image)
{
    return analyzeRotation(greyPixels(image, rotationBound), defaultRotationDetectors());
}

RotationAnalysis analyzeRotation(const std::filesystem::path& path)
{
    Image image;
    // Only loading is guarded: an Error raised while the default detectors are made, in the call
    // after this block, still reaches the caller.
    try {
        image = loadForAnalysis(path, rotationBound);
    } catch (const Error&) {
        return RotationAnalysis::none();
    }
    return analyzeRotation(image);
}

std::optional<HorizonLine> lumaHorizonLine(const GreyPixels& grey)
{
    const GreyPixels luma = scaledGrey(grey, horizonLineBound);
    if (luma.isEmpty())
        return std::nullopt;
    return HorizonLine::find(luma.samples, luma.size.width, luma.size.height);
}

StraightenAnalysis analyzeStraighten(const GreyPixels& grey, const HorizonDetector& horizon)
{
    const auto tilt = visionHorizonTilt(grey, horizon);
    if (!tilt)
        return StraightenAnalysis::none();
    // The luma line may be missing; decide receives the empty optional along with the Hough tilt.
    return SmartStraighten::decide(tilt, lumaHorizonLine(grey));
}

StraightenAnalysis analyzeStraighten(const Image& image)
{
    return analyzeStraighten(greyPixels(image, straightenBound), defaultHorizonDetector());
}

StraightenAnalysis analyzeStraighten(const std::filesystem::path& path, int rotation)
{
    Image image;
    try {
        image = loadForAnalysis(path, straightenBound);
    } catch (const Error&) {
        return StraightenAnalysis::none();
    }
    // Turned before it is made grey, so the tilt is measured in the picture as it will be shown.
    return analyzeStraighten(applyRotation(image, rotation));
}

} // namespace pluff::analysis
