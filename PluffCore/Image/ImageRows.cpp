/*
 * Builds a libvips pipeline that turns an image into RGBA of the asked depth and alpha mode, then
 * runs it for each read. The constructor checks the image and sets up the pipeline; readRows()
 * drives it through vips_sink_disc(), which hands each band to writeBand() and so to the consumer.
 * SinkState connects the two, so that a stop by the consumer can be told from a libvips failure
 * afterwards.
 */
#include "PluffCore/Image/ImageRows.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Pixels/WorkerThreads.h"
#include "PluffCore/Image/ImageWork.h"

#include <algorithm>

namespace pluff {

namespace {

// The image a read renders: RGBA of the asked depth and alpha mode.
vips::VImage exportPipeline(const vips::VImage& in, int bits, AlphaMode alpha) {
    const VipsBandFormat target = bits == 16 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
    const double targetMax = work::sampleMax(target);
    vips::VImage x = in;
    if (x.bands() == 3) x = x.bandjoin_const({work::sampleMax(x.format())});
    const bool sameDepth = x.format() == target;
    if (alpha == AlphaMode::premultiplied) {
        // premultiply() works in floating point on the source's own scale.
        x = x.premultiply(vips::VImage::option()->set("max_alpha", work::sampleMax(x.format())));
        // The image is floating point after premultiply(), so the scale comes from the input's
        // format: 8 to 16 bits multiplies by 65535 / 255 = 257.
        if (!sameDepth) x = x.linear(targetMax / work::sampleMax(in.format()), 0.0);
        return work::castRounded(x, target);
    }
    if (sameDepth) return x;
    return work::castRounded(x.linear(targetMax / work::sampleMax(x.format()), 0.0), target);
}

struct SinkState {
    const RowConsumer* consume;
    bool stopped = false;
};

// libvips' writer thread: one band of full rows at a time, in order.
int writeBand(VipsRegion* region, VipsRect* area, void* user) {
    auto* state = static_cast<SinkState*>(user);
    // The band points straight into libvips' region without a copy, so its rows hold only during
    // this call.
    RowBand band{area->top, area->height,
                 reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region, area->left, area->top)),
                 std::int64_t(VIPS_REGION_LSKIP(region))};
    bool ok = false;
    // An exception must not unwind through libvips' C code, so a consumer that throws counts as
    // one that asked to stop.
    try {
        ok = (*state->consume)(band);
    } catch (...) {
        ok = false;
    }
    if (ok) return 0;
    state->stopped = true;
    return -1;
}

} // namespace

ImageRows::ImageRows(const Image& image, int bitsPerSample, AlphaMode alpha) : bits_(bitsPerSample == 16 ? 16 : 8) {
    if (image.isEmpty()) throw Error("unreadableImage", "There is no image to render.");
    if (image.size().pixelCount() > maxImagePixels())
        throw Error("imageTooLarge", "The image is too large to process (" + std::to_string(image.width()) + " × " +
                                         std::to_string(image.height()) + " pixels).");
    alphaBand_ = image.hasAlpha();
    try {
        pipeline_ = exportPipeline(image.vips(), bits_, alpha);
    } catch (const vips::VError&) {
        throw Error("unreadableImage", "The image’s pixels could not be decoded: " + work::vipsMessage());
    }
}

bool ImageRows::isOpaque() {
    if (!alphaBand_) return true;
    try {
        // The smallest alpha decides: a single 8-bit pixel at 254 makes the answer false.
        return pipeline_.extract_band(3).min() >= work::sampleMax(pipeline_.format());
    } catch (const vips::VError&) {
        failure_ = work::vipsMessage();
        return false;
    }
}

bool ImageRows::readRows(const RowConsumer& consume) {
    failure_.clear();
    BorrowedThreads workers(BorrowedThreads::Use::render);
    SinkState state{&consume};
    // A fresh image of its own carries this read's thread count; the pipeline itself may be shared.
    vips::VImage sink = work::passThrough(pipeline_);
    sink.set(VIPS_META_CONCURRENCY, workers.threads());
    const int failed = vips_sink_disc(sink.get_image(), writeBand, &state);
    if (!failed) return true;
    std::string message = work::vipsMessage();
    // After a stop by the consumer failure_ stays empty, though the message was still fetched to
    // clear libvips' buffer.
    if (!state.stopped) failure_ = message.empty() ? "libvips could not compute the pixels" : message;
    return false;
}

} // namespace pluff
