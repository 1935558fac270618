#pragma once
// An Image as a row source (PluffCore/Pixels/RowSource.h): libvips computes the pixels with
// its worker pool and hands them over in bands of full rows, top to bottom, as they are finished,
// so the JPEG, PNG and TIFF encoders write while the image is still being decoded and processed,
// and an export needs the memory of a few bands rather than of the whole image. Image::rgba8 and
// rgba16 read the same rows into one buffer.
//
// - Rows are RGBA of the asked depth (an 8-bit image read as 16 bits is widened exactly: 255
//   becomes 65535) and alpha mode; an opaque image gets alpha at its largest value.
// - Threads: each read borrows its libvips workers from the process-wide processor budget that
//   the codecs borrow from too (Pixels/WorkerThreads.h), so files rendered at once × threads
//   per file stay about the number of processors. The consumer runs on libvips' writer thread.
// - Each read computes the pixels again; an image decoded in one pass (LoadOptions::sequential)
//   can be read only once.

#include "PluffCore/Pixels/RowSource.h"
#include "PluffCore/Image/Image.h"

#include <string>

namespace pluff {

class ImageRows final : public RowSource {
public:
    // Throws pluff::Error: "unreadableImage" for the empty image, "imageTooLarge" above the limit.
    ImageRows(const Image& image, int bitsPerSample, AlphaMode alpha = AlphaMode::straight);

    std::int64_t width() const override { return pipeline_.width(); }
    std::int64_t height() const override { return pipeline_.height(); }
    int bitsPerSample() const override { return bits_; }
    // True at once for an image without alpha; otherwise reads the alpha once.
    bool isOpaque() override;
    bool readRows(const RowConsumer& consume) override;

    // libvips' reason when the last read could not produce the pixels; empty otherwise.
    const std::string& failure() const { return failure_; }

private:
    vips::VImage pipeline_;
    bool alphaBand_ = false;
    int bits_ = 8;
    std::string failure_;
};

} // namespace pluff
