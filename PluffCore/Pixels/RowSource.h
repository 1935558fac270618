#pragma once
// Where the row-writing encoders (JPEG, PNG, TIFF) take their pixels from: rows of RGBA samples,
// top row first, handed over in bands of consecutive rows as they are produced. Rows already in
// memory are one source (BufferRows, below); an image that libvips is still computing is another
// (ImageRows, PluffCore/Image/ImageRows.h), so an encoder can write a file while its pixels are
// being made and no image is ever held whole for it.
//
// - Samples: 4 per pixel (R, G, B, A), straight alpha, 8 bits, or 16 bits in native byte order.
// - Every row arrives exactly once, in order. A band's rows are `stride` bytes apart; its memory
//   is valid only during the call that hands it over.
// - A consumer may be called on a thread other than the reader's (libvips' writer thread), one
//   band at a time. It must not throw, and must not jump (longjmp) out of the call: a codec that
//   reports errors by jumping sets its return point inside the consumer.
// - A source can be read again; each read produces the rows anew.

#include "PluffCore/Pixels/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <span>

namespace pluff {

struct RowBand {
    std::int64_t top = 0;  // index of the band's first row in the image
    std::int64_t rows = 0; // at least 1
    const std::uint8_t* data = nullptr;
    std::int64_t stride = 0;

    const std::uint8_t* row(std::int64_t i) const { return data + i * stride; }
};

// Takes one band; false stops the read.
using RowConsumer = std::function<bool(const RowBand& band)>;

class RowSource {
public:
    virtual ~RowSource() = default;

    virtual std::int64_t width() const = 0;
    virtual std::int64_t height() const = 0;
    virtual int bitsPerSample() const = 0; // 8 or 16
    std::int64_t pixelCount() const { return width() * height(); }
    std::int64_t bytesPerRow() const { return width() * 4 * (bitsPerSample() / 8); }

    // Whether every alpha sample is at its largest value. A source that cannot tell from its
    // description reads its rows once to find out; false when they cannot be produced.
    virtual bool isOpaque() = 0;
    // Hands every row to `consume` once, in order. False when the rows could not be produced or
    // `consume` stopped the read; no row is produced after that.
    virtual bool readRows(const RowConsumer& consume) = 0;
};

// Rows in memory, handed over as one band. The memory must outlive the source.
class BufferRows final : public RowSource {
public:
    // `layout` is in pixels of `bitsPerSample`: its stride counts bytes.
    BufferRows(std::span<const std::uint8_t> data, const RGBA8Layout& layout, int bitsPerSample = 8);

    std::int64_t width() const override { return layout_.width; }
    std::int64_t height() const override { return layout_.height; }
    int bitsPerSample() const override { return bits_; }
    bool isOpaque() override;
    bool readRows(const RowConsumer& consume) override;

private:
    std::span<const std::uint8_t> data_;
    RGBA8Layout layout_;
    int bits_;
};

} // namespace pluff
