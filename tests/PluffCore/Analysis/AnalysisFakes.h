#pragma once
// Stand-ins for the detectors: they report what a test scripted and remember what they were given.

#include "PluffCore/Analysis/BarcodeReader.h"
#include "PluffCore/Analysis/TextRecognizer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace pluff::test {

using analysis::BarcodeObservation;
using analysis::CharacterBox;
using analysis::Quad;
using analysis::TextCandidate;
using analysis::TextObservation;

// Answers its n-th call with the n-th scripted list (nothing once the script runs out).
class ScriptedBarcodeReader final : public analysis::BarcodeReader {
public:
    explicit ScriptedBarcodeReader(std::vector<std::vector<BarcodeObservation>> script = {}) : script_(std::move(script)) {}
    std::vector<BarcodeObservation> read(const Image& image) const override {
        std::lock_guard lock(mutex_);
        sizes.push_back(image.size());
        std::size_t call = sizes.size() - 1;
        return call < script_.size() ? script_[call] : std::vector<BarcodeObservation>{};
    }
    mutable std::vector<PixelSize> sizes;   // the size of every image read, in order

private:
    std::vector<std::vector<BarcodeObservation>> script_;
    mutable std::mutex mutex_;
};

class ScriptedTextRecognizer final : public analysis::TextRecognizer {
public:
    explicit ScriptedTextRecognizer(std::vector<TextObservation> lines = {}) : lines_(std::move(lines)) {}
    std::vector<TextObservation> recognize(const Image&) const override { return lines_; }

private:
    std::vector<TextObservation> lines_;
};

// A line read in an image of `imageSize` pixels: its characters side by side in equal cells
// along a box at `rect` (normalised, before turning) turned by `angle` radians about its centre.
// Spaces get no box, as a recogniser reports them.
inline TextObservation textLine(const std::string& text, const Rect& rect, const Size& imageSize, double angle = 0) {
    std::vector<std::pair<std::size_t, std::size_t>> characters;
    naming::forEachCodePoint(text, [&](char32_t, std::size_t b, std::size_t e) { characters.emplace_back(b, e); });
    const double w = rect.width() * imageSize.width;
    const double h = rect.height() * imageSize.height;
    const Point centre{rect.midX() * imageSize.width, rect.midY() * imageSize.height};
    const double c = std::cos(angle), s = std::sin(angle);
    // Local (u along the line from its left end, v down from its top) to normalised image points.
    auto at = [&](double u, double v) {
        double x = u - w / 2, y = v - h / 2;
        return Point{(centre.x + x * c - y * s) / imageSize.width, (centre.y + x * s + y * c) / imageSize.height};
    };
    auto box = [&](double u0, double u1) { return Quad{at(u0, 0), at(u1, 0), at(u1, h), at(u0, h)}; };

    TextObservation line;
    line.quad = box(0, w);
    line.candidate = TextCandidate{text, 1, {}};
    const double cell = w / double(std::max<std::size_t>(1, characters.size()));
    for (std::size_t i = 0; i < characters.size(); ++i) {
        auto [b, e] = characters[i];
        if (text.substr(b, e - b) == " ") continue;
        line.candidate->characters.push_back({{b, e}, box(cell * double(i), cell * double(i + 1))});
    }
    return line;
}

} // namespace pluff::test
