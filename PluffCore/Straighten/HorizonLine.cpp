#include "PluffCore/Straighten/HorizonLine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

namespace pluff {

namespace {

constexpr std::int64_t minimumSide = 33;
constexpr int coarseAngles = 49; // −12, −11.5, …, 12

// Rounds to the nearest integer, halves away from zero, without a library call: the difference
// between a float and its truncation is exact.
inline std::int64_t roundAway(float value) {
    auto whole = std::int64_t(value);
    const float fraction = value - float(whole);
    if (fraction >= 0.5f) ++whole;
    else if (fraction <= -0.5f) --whole;
    return whole;
}

// Projects every pixel of the edge plane onto the normal of a line at `degrees` and scores the
// best-filled line: the mean edge value of the bin that gathers at least 85 % of a row's width.
// The projection runs in single precision; the two bin arrays are reused across angles.
class LineScorer {
public:
    LineScorer(const std::vector<float>& edges, std::int64_t width, std::int64_t height)
        : edges_(edges), width_(width), height_(height), sums_(std::size_t(2 * height)),
          counts_(std::size_t(2 * height)) {}

    float score(double degrees) {
        const float theta = float(degrees * std::numbers::pi / 180);
        const float s = std::sin(theta);
        const float c = std::cos(theta);
        std::fill(sums_.begin(), sums_.end(), 0.0f);
        std::fill(counts_.begin(), counts_.end(), 0.0f);
        const std::int64_t halfW = width_ / 2, halfH = height_ / 2;
        const std::int64_t bins = 2 * height_;
        for (std::int64_t y = 0; y < height_; ++y) {
            const float dy = float(y - halfH) * c;
            const float* row = edges_.data() + y * width_;
            for (std::int64_t x = 0; x < width_; ++x) {
                const float t = dy - float(x - halfW) * s;
                const std::int64_t b = roundAway(t) + height_;
                if (b < 0 || b >= bins) continue;
                sums_[std::size_t(b)] += row[x];
                counts_[std::size_t(b)] += 1;
            }
        }
        const double minimumCount = 0.85 * double(width_);
        float best = 0;
        for (std::int64_t b = 0; b < bins; ++b) {
            const float count = counts_[std::size_t(b)];
            if (double(count) < minimumCount) continue;
            best = std::max(best, sums_[std::size_t(b)] / count);
        }
        return best;
    }

private:
    const std::vector<float>& edges_;
    std::int64_t width_, height_;
    std::vector<float> sums_, counts_;
};

// The brightness difference across each row, over two rows' distance, averaged over five
// columns; the two outermost rows and columns on each side stay 0.
std::vector<float> edgePlane(const std::uint8_t* luma, std::int64_t width, std::int64_t height, std::int64_t stride) {
    std::vector<float> edges(std::size_t(width * height), 0.0f);
    for (std::int64_t y = 2; y <= height - 3; ++y) {
        const std::uint8_t* above = luma + (y - 1) * stride;
        const std::uint8_t* below = luma + (y + 1) * stride;
        for (std::int64_t x = 2; x <= width - 3; ++x) {
            int sum = 0;
            for (int d = -2; d <= 2; ++d) sum += int(below[x + d]) - int(above[x + d]);
            edges[std::size_t(y * width + x)] = float(std::abs(sum)) / 5.0f;
        }
    }
    return edges;
}

} // namespace

std::optional<HorizonLine> HorizonLine::find(std::span<const std::uint8_t> luma, std::int64_t width,
                                             std::int64_t height, std::int64_t stride) {
    if (stride == 0) stride = width;
    if (width < minimumSide || height < minimumSide || stride < width) return std::nullopt;
    // The last row needs only `width` bytes, so an unpadded plane needs exactly width × height.
    if (height - 1 > (std::numeric_limits<std::int64_t>::max() - width) / stride) return std::nullopt;
    if (std::uint64_t(luma.size()) < std::uint64_t((height - 1) * stride + width)) return std::nullopt;

    const std::vector<float> edges = edgePlane(luma.data(), width, height, stride);
    LineScorer scorer(edges, width, height);

    std::array<float, coarseAngles> coarse{};
    double bestAngle = 0;
    float bestScore = 0;
    for (int i = 0; i < coarseAngles; ++i) {
        const double angle = -12.0 + 0.5 * i;
        coarse[std::size_t(i)] = scorer.score(angle);
        if (i == 0 || coarse[std::size_t(i)] > bestScore) {
            bestScore = coarse[std::size_t(i)];
            bestAngle = angle;
        }
    }
    if (!(bestScore > 0)) return std::nullopt;

    const double coarseBest = bestAngle;
    for (int k : {-5, -4, -3, -2, -1, 1, 2, 3, 4, 5}) {
        const double angle = coarseBest + k / 10.0;
        const float value = scorer.score(angle);
        if (value > bestScore) {
            bestScore = value;
            bestAngle = angle;
        }
    }

    std::sort(coarse.begin(), coarse.end());
    const float median = std::max(coarse[coarseAngles / 2], 0.0001f);
    return HorizonLine{bestAngle, double(bestScore / median)};
}

} // namespace pluff
