#include "Pluff/Encode/SizeForecast.h"

#include "PluffCore/Compression/OutputFormats.h"
#include "PluffCore/Pixels/WorkerThreads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace pluff {

namespace {

constexpr std::int64_t mostBands = 24;
// Below this many pixels the whole encode is quick enough to wait for.
constexpr std::int64_t leastPixels = std::int64_t(6) << 20;
// The corner encoded to learn a file's own overhead.
constexpr int cornerSide = 16;

struct Band {
    std::int64_t top = 0;
    std::int64_t rows = 0;
};

// How the rows are sampled: the format's row says how thick its bands are and what share of the
// rows they hold (WebP in bands of 128 rows, a quarter of the picture; PNG, whose rows compress
// alike wherever they lie but whose optimiser takes longer per row, in bands of 64, an eighth;
// bench/size-forecast.sh has the errors; smaller shares or thinner bands drift further).
struct Sampling {
    std::int64_t bandRows;
    std::int64_t share; // one row in `share`
};

Sampling sampling(const CompressionParams& compression) {
    const OutputFormat& format = outputFormat(compression.format);
    return {format.forecastBandRows, format.forecastShare};
}

// Bands centred on equal slices of the height.
std::vector<Band> sampleBands(std::int64_t height, Sampling plan) {
    const std::int64_t count = std::clamp<std::int64_t>(
        std::llround(double(height) / double(plan.share * plan.bandRows)), 1, mostBands);
    std::vector<Band> bands;
    bands.reserve(std::size_t(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const double centre = (double(i) + 0.5) * double(height) / double(count);
        const std::int64_t top =
            std::clamp<std::int64_t>(std::llround(centre - double(plan.bandRows) / 2.0), 0, height - plan.bandRows);
        bands.push_back({top, plan.bandRows});
    }
    return bands;
}

} // namespace

bool forecastsSize(PixelSize size, const CompressionParams& compression) {
    if (size.width <= 0 || size.height < 1024 || size.width * size.height < leastPixels) return false;
    const OutputFormat& format = outputFormat(compression.format);
    if (format.forecastBandRows <= 0 || format.forecastShare <= 0) return false;
    // A PNG left plain encodes fast enough to wait for; a palette one picks its colours from the
    // whole picture.
    return !format.optimisers ||
           (compression.algorithm != CompressionAlgorithm::pngquant && compression.algorithm != CompressionAlgorithm::none);
}

std::optional<std::uint64_t> forecastEncodedSize(const Image& picture, const CompressionParams& compression,
                                                 const PropertyDict& metadata) {
    if (!forecastsSize(picture.size(), compression)) return std::nullopt;
    const std::vector<Band> bands = sampleBands(picture.height(), sampling(compression));
    const int width = int(picture.width());
    // The bands, then the corner with and without the metadata: one file's overhead, and what
    // the metadata adds to it.
    const std::size_t jobs = bands.size() + 2;
    std::vector<std::optional<Bytes>> encoded(jobs);
    std::atomic<std::size_t> next{0};
    const BorrowedThreads threads(BorrowedThreads::Use::render);
    try {
        runOnThreads(std::min<int>(threads.threads(), int(jobs)), [&](int) {
            for (std::size_t job; (job = next.fetch_add(1)) < jobs;) {
                try {
                    if (job < bands.size()) {
                        const Band& band = bands[job];
                        const Image part(picture.vips().extract_area(0, int(band.top), width, int(band.rows)));
                        encoded[job] = encodeRenderedImage(part, compression, {});
                    } else {
                        const Image corner(picture.vips().extract_area(0, 0, std::min(width, cornerSide), cornerSide));
                        encoded[job] = encodeRenderedImage(corner, compression, job == bands.size() ? PropertyDict{} : metadata);
                    }
                } catch (const std::exception&) {
                    encoded[job].reset();
                }
            }
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (std::any_of(encoded.begin(), encoded.end(), [](const auto& data) { return !data; })) return std::nullopt;

    const double overhead = double(encoded[bands.size()]->size());
    const double withMetadata = double(encoded[bands.size() + 1]->size());
    double sampled = 0;
    std::int64_t sampledRows = 0;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        sampled += std::max(double(encoded[i]->size()) - overhead, 0.0);
        sampledRows += bands[i].rows;
    }
    const double whole = sampled * double(picture.height()) / double(sampledRows) + withMetadata;
    return std::uint64_t(std::llround(whole));
}

} // namespace pluff
