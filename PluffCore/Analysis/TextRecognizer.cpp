#include "PluffCore/Analysis/TextRecognizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pluff::analysis {

namespace {
Size usableSize(const Size& size) { return size.isEmpty() ? Size{1, 1} : size; }
} // namespace

double lineAngle(const Quad& quad, const Size& imageSize) {
    Size s = usableSize(imageSize);
    auto direction = [&](const Point& from, const Point& to) {
        return std::atan2((to.y - from.y) * s.height, (to.x - from.x) * s.width);
    };
    double a = direction(quad.topLeft, quad.topRight);
    double b = direction(quad.bottomLeft, quad.bottomRight);
    return std::atan2(std::sin(a) + std::sin(b), std::cos(a) + std::cos(b));
}

Quad enclosingQuad(const std::vector<Quad>& boxes, double angle, const Size& imageSize) {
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
            double u = x * c + y * sn;
            double v = -x * sn + y * c;
            u0 = std::min(u0, u);
            u1 = std::max(u1, u);
            v0 = std::min(v0, v);
            v1 = std::max(v1, v);
        }
    }
    auto back = [&](double u, double v) { return Point{(u * c - v * sn) / s.width, (u * sn + v * c) / s.height}; };
    return {back(u0, v0), back(u1, v0), back(u1, v1), back(u0, v1)};
}

std::optional<Quad> rangeQuad(const TextObservation& line, TextRange range, const Size& imageSize) {
    if (!line.candidate || range.size() == 0) return std::nullopt;
    std::vector<Quad> boxes;
    for (const CharacterBox& character : line.candidate->characters) {
        const TextRange& r = character.range;
        if (r.size() > 0 && r.begin < range.end && range.begin < r.end) boxes.push_back(character.box);
    }
    if (boxes.empty()) return std::nullopt;
    return enclosingQuad(boxes, lineAngle(line.quad, imageSize), imageSize);
}

} // namespace pluff::analysis
