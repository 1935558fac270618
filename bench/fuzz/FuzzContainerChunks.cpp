// The container walkers: JPEG segments, PNG chunks and WebP (RIFF) chunks, read and rewritten.
#include "bench/fuzz/FuzzSupport.h"

#include "PluffCore/Metadata/ImageChunks.h"

// Runs each input through the JPEG, PNG and WebP functions in turn, whatever its format, and
// discards the results, so only a crash, hang or sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pluff;
    using namespace pluff::EncodedImageIO;
    // -1 keeps the oversized input out of libFuzzer's corpus.
    if (size > fuzz::maximumInput) return -1;
    const ByteSpan input = fuzz::bytes(data, size);
    // The Exif signature, then the first four bytes of a big-endian TIFF header.
    const Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};

    (void)jpegSegment(0xE1, "Exif", input);
    (void)jpegPixelSize(input);
    if (auto segment = jpegApplicationSegment(0xE1, "Exif", exif)) (void)replacingJPEGSegment(*segment, "Exif", input);

    (void)parsePngChunks(input);
    (void)pngPixelSize(input);
    (void)strippingPNGMetadata(input);
    (void)taggingPNGAsSRGB(input);
    (void)replacingPNGCreationTime("2024-01-02T03:04:05Z", input);

    // Canvas size needs parsed chunks; the replacement below gets the raw input even when parsing
    // failed.
    if (auto chunks = webPChunks(input)) (void)webPCanvasSize(*chunks);
    (void)replacingWebPChunk("EXIF", exif, input);
    return 0;
}
