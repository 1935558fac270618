#pragma once
// A preview renderer for tests: before pictures and encodings made on the spot, each call held at
// a gate the test opens, and items whose working copy "does not decode".

#include "Pluff/Preview/PreviewRenderer.h"

#include "PluffCore/Encoding/FormatEncoders.h"

#include <condition_variable>
#include <mutex>
#include <cmath>
#include <set>
#include <span>
#include <string>

namespace pluff::test {

// Closed: callers wait until it opens.
class Gate {
public:
    void close() {
        std::lock_guard lock(m_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true;
};

// Encodes a grey image whose width is 10 + quality × 100 (so each setting gives its own
// picture), and before pictures of 30 × 20.
class FakePreviewRenderer final : public PreviewRenderer {
public:
    Gate originals;
    Gate renders;
    std::set<Uuid> undecodable;
    std::atomic<int> encodes{0};

    std::optional<Image> loadOriginal(const Item& item) override {
        originals.pass();
        if (undecodable.contains(item.id())) return std::nullopt;
        return grey(30, 20);
    }
    // When set, every encoding is this picture as PNG, padded to `padTo` bytes when larger.
    std::optional<Image> output;
    std::size_t padTo = 0;

    std::atomic<int> preparedReduced{0};
    std::atomic<std::int64_t> preparedSide{0};
    void prepareReduced(Item&, const ProcessParams&, std::int64_t longestSide) override {
        preparedSide = longestSide;
        ++preparedReduced;
    }

    // When set, every encode first tells this forecast of its bytes, then waits at `renders`.
    std::optional<std::uint64_t> forecastBytes;

    std::optional<Bytes> encode(Item&, const ProcessParams& settings, const CancellationTest&,
                                const Forecast& forecast) override {
        ++encodes;
        if (forecastBytes) forecast(*forecastBytes);
        renders.pass();
        if (output) {
            CompressionParams png;
            png.format = CompressionFormat::png;
            return padded(encodeImage(*output, png, {}), padTo);
        }
        const auto width = 10 + std::int64_t(std::lround(settings.compression.quality * 100));
        CompressionParams jpeg;
        return encodeImage(grey(width, 10), jpeg, {});
    }
    static std::int64_t widthFor(double quality) { return 10 + std::int64_t(std::lround(quality * 100)); }

    // With `makesReduced`, a reduced render is half as wide (its output as wide as the encoding's).
    bool makesReduced = false;
    Gate reducedRenders;
    std::atomic<int> reducedEncodes{0};
    std::atomic<std::int64_t> reducedSide{0}; // the latest asked for
    std::optional<ReducedEncoding> encodeReduced(Item&, const ProcessParams& settings, std::int64_t side,
                                                 const CancellationTest&) override {
        if (!makesReduced) return std::nullopt;
        reducedSide = side;
        ++reducedEncodes;
        reducedRenders.pass();
        const auto width = widthFor(settings.compression.quality);
        CompressionParams jpeg;
        return ReducedEncoding{encodeImage(grey(width / 2, 5), jpeg, {}), PixelSize{width, 10}};
    }

private:
    // A PNG grown to `size` bytes by a private ancillary chunk before its end, which readers skip.
    static Bytes padded(Bytes png, std::size_t size) {
        constexpr std::size_t overhead = 12; // length, type, CRC
        if (size < png.size() + overhead) return png;
        const std::size_t length = size - png.size() - overhead;
        Bytes chunk;
        for (int shift : {24, 16, 8, 0}) chunk.push_back(std::uint8_t(length >> shift));
        for (char c : std::string("prVt")) chunk.push_back(std::uint8_t(c));
        chunk.resize(chunk.size() + length, 0);
        const std::uint32_t crc = crc32(std::span<const std::uint8_t>(chunk).subspan(4));
        for (int shift : {24, 16, 8, 0}) chunk.push_back(std::uint8_t(crc >> shift));
        png.insert(png.end() - 12, chunk.begin(), chunk.end()); // before IEND
        return png;
    }
    static std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::uint8_t byte : bytes) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return crc ^ 0xFFFFFFFFu;
    }
    static Image grey(std::int64_t width, std::int64_t height) {
        std::vector<std::uint8_t> pixels(std::size_t(width * height * 4), 128);
        return Image::fromPixels(pixels, {width, height});
    }
};

} // namespace pluff::test
