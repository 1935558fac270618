/*
 * Turns an RGBA8 pixel buffer into a complete HEIC file in memory. After the refusals, libheif
 * objects are created one by one: context, encoder, an interleaved image filled from the buffer,
 * and options. Encoding adds the picture to the context and yields a handle, to which the metadata
 * is attached; only the final write produces file bytes, through a callback that collects them.
 * Each libheif object sits in a unique_ptr, so an early return releases whatever exists so far.
 */
#include "PluffCore/EncoderGlue/HEIFEncoder.h"

#include "PluffCore/Pixels/WorkerThreads.h"
#include "PluffCore/Compression/CompressionParams.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace pluff {

namespace {

// These deleters let unique_ptr release libheif's objects with the library's own functions;
// unique_ptr does not call them for null.
struct ContextRelease {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct EncoderRelease {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsRelease {
    void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};

// What the write callback collects, reached through libheif's user data pointer.
struct Output {
    Bytes bytes;
    bool failed = false;
};

// Called from inside libheif, so no exception may leave it: running out of memory becomes an error
// code plus the `failed` flag. The messages are string literals because heif_error only points to
// its text. Data is appended, so several calls add up to one file.
heif_error writeToMemory(heif_context*, const void* data, size_t size, void* userdata) {
    auto* output = static_cast<Output*>(userdata);
    try {
        auto* bytes = static_cast<const std::uint8_t*>(data);
        output->bytes.insert(output->bytes.end(), bytes, bytes + size);
        return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
    } catch (...) {
        output->failed = true;
        return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "out of memory"};
    }
}

// An error without text falls back to its number, such as “libheif error 6”.
std::string describe(const heif_error& error) {
    return error.message && *error.message ? error.message : "libheif error " + std::to_string(int(error.code));
}

} // namespace

bool HEIFEncoder::isAvailable() { return heif_have_encoder_for_format(heif_compression_HEVC) != 0; }

EncoderOutcome HEIFEncoder::encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                            std::int64_t bytesPerRow, double quality,
                                            std::span<const std::uint8_t> exif, std::span<const std::uint8_t> xmp) {
    auto layout = validatedRGBA8Layout(data, imageSize.width, imageSize.height, bytesPerRow);
    if (!layout) return EncoderOutcome::failure("invalid pixel buffer");
    if (auto refused = unreadableOutputReason(CompressionFormat::heic, layout->width, layout->height))
        return EncoderOutcome::failure(std::move(*refused));
    if (!isAvailable()) return EncoderOutcome::failure("this system’s libheif has no HEVC encoder");
    // Decides three things that have to agree: the image's chroma layout, the copy loop and
    // whether an alpha channel is saved.
    bool opaque = isOpaqueRGBA8(data, *layout);

    // Locals are destroyed in reverse order, so the context declared first outlives the encoder,
    // image and handle.
    std::unique_ptr<heif_context, ContextRelease> context(heif_context_alloc());
    if (!context) return EncoderOutcome::failure("out of memory");
    // libheif returns its objects through raw out pointers; each goes into its unique_ptr once the
    // call has succeeded.
    heif_encoder* rawEncoder = nullptr;
    heif_error error = heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
    if (error.code != heif_error_Ok) return EncoderOutcome::failure(describe(error));
    std::unique_ptr<heif_encoder, EncoderRelease> encoder(rawEncoder);
    error = heif_encoder_set_lossy_quality(encoder.get(), percentQuality(quality));
    if (error.code != heif_error_Ok) return EncoderOutcome::failure(describe(error));
    // Full-resolution chroma at the top of the scale; ignored by encoders without the parameter.
    if (!std::isnan(quality) && quality >= kFullChromaQuality)
        heif_encoder_set_parameter_string(encoder.get(), "chroma", "444");

    heif_image* rawImage = nullptr;
    error = heif_image_create(int(layout->width), int(layout->height), heif_colorspace_RGB,
                              opaque ? heif_chroma_interleaved_RGB : heif_chroma_interleaved_RGBA, &rawImage);
    if (error.code != heif_error_Ok) return EncoderOutcome::failure(describe(error));
    std::unique_ptr<heif_image, ImageRelease> image(rawImage);
    error = heif_image_add_plane(image.get(), heif_channel_interleaved, int(layout->width), int(layout->height), 8);
    if (error.code != heif_error_Ok) return EncoderOutcome::failure(describe(error));
    // libheif chooses the row step of its plane, which can exceed the pixel bytes, so target rows
    // are found with this stride and source rows with the layout's.
    int planeStride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &planeStride);
    if (!plane) return EncoderOutcome::failure("out of memory");
    for (std::int64_t r = 0; r < layout->height; ++r) {
        const std::uint8_t* source = data.data() + layout->rowOffset(r);
        std::uint8_t* target = plane + r * std::int64_t(planeStride);
        if (opaque) {
            // Drops the alpha byte of each pixel: pixel 2 moves from source bytes 8–10 to target
            // bytes 6–8.
            for (std::int64_t x = 0; x < layout->width; ++x) std::memcpy(target + x * 3, source + x * 4, 3);
        } else {
            // Copies only the pixel bytes; row padding differs between the two buffers.
            std::memcpy(target, source, size_t(layout->packedStride()));
        }
    }

    // The allocation fills in libheif's defaults, so only the alpha choice is set by hand.
    std::unique_ptr<heif_encoding_options, OptionsRelease> options(heif_encoding_options_alloc());
    if (!options) return EncoderOutcome::failure("out of memory");
    options->save_alpha_channel = opaque ? 0 : 1;

    // Borrowed just around the encode call. The pool size adds one for the calling thread: 3 lent
    // threads give “4”.
    std::int64_t lent = PFJXLBeginEncode();
    // x265 otherwise sizes its thread pool to every processor; ignored by encoders without it.
    heif_encoder_set_parameter_string(encoder.get(), "x265:pools", std::to_string(lent + 1).c_str());
    heif_image_handle* rawHandle = nullptr;
    error = heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle);
    // Handed back before the error is looked at, so a failed encode returns them too.
    PFJXLReturnThreads(lent);
    std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
    if (error.code != heif_error_Ok) return EncoderOutcome::failure(describe(error));
    // libheif takes the length as an int, so a block too long for one is left out instead of being
    // cut. Metadata belongs to an encoded image, hence its place after the encode and before the
    // write.
    if (!exif.empty() && exif.size() < std::numeric_limits<int>::max()) {
        error = heif_context_add_exif_metadata(context.get(), handle.get(), exif.data(), int(exif.size()));
        if (error.code != heif_error_Ok) return EncoderOutcome::failure(describe(error));
    }
    if (!xmp.empty() && xmp.size() < std::numeric_limits<int>::max()) {
        error = heif_context_add_XMP_metadata(context.get(), handle.get(), xmp.data(), int(xmp.size()));
        if (error.code != heif_error_Ok) return EncoderOutcome::failure(describe(error));
    }

    Output output;
    // The 1 is the version of libheif's writer structure, followed by the callback.
    heif_writer writer{1, writeToMemory};
    error = heif_context_write(context.get(), &writer, &output);
    // The flag is tested as well, so bytes lost in the callback count as a failure even if the
    // library reports success.
    if (error.code != heif_error_Ok || output.failed) return EncoderOutcome::failure(describe(error));
    return {std::move(output.bytes), {}};
}

} // namespace pluff
