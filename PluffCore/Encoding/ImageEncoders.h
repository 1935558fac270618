#pragma once
// The per-format encoders: a finished Image in, the bytes of one output file out.
//
// - Each renders the image once (8-bit RGBA, straight alpha, sRGB; TIFF at the image's depth), hands the
//   pixels to the codec glue of PluffCore/EncoderGlue and passes the property dictionary to the
//   metadata hand-off (EncodedMetadata.h). An empty dictionary writes no metadata at all.
// - JPEG, PNG and TIFF take the rows as libvips computes them (ImageRows), so the image is never
//   held whole for them; WebP, AVIF, HEIC and JPEG XL take one buffer at the image's size.
// - `quality` and `effort` are the fractions of CompressionParams (quality, compressionStrength).
//   The lossy formats other than JPEG pass the quality through their calibration table
//   (Compression/QualityCalibration.h), so one stored quality looks about the same in each.
// - Failure is an absent result, never a thrown error; callers word their own messages. Only the
//   AVIF and WebP encoders log ("Encoding" category, error level) with the codec's reason; the
//   JPEG XL encoder logs a notice when it had to drop the metadata to succeed.
// - Reentrant; any number may run at once on different threads. JPEG XL, AVIF and HEIC share the
//   processors through the worker-thread accounting of Pixels/WorkerThreads.h.

#include "PluffCore/Base/PropertyDict.h"
#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Image/Image.h"

namespace pluff {

// At least one pixel wide and high (extents of an Image always start at (0, 0)).
bool hasDrawableExtent(const Image& image);

// The 8-bit RGBA rendering every 8-bit route starts from; nothing when the image has no drawable
// extent or cannot be rendered.
std::optional<PixelBuffer> renderRGBA8(const Image& image);

// The picture as an output without alpha shows it: transparent and half-transparent pixels
// composited onto white (an opaque picture comes back as it is). The JPEG encoder does this
// itself; the render step does it for every format without alpha, so what a preview or a size
// estimate shows is what the file holds.
Image composedOnWhite(const Image& image);

// JPEG (quality, progressive or one scan). Transparency is composited onto white.
std::optional<Bytes> jpegData(const Image& image, double quality, bool progressive, const PropertyDict& metadata);
// Plain PNG, 8-bit RGB or RGBA. `quality` plays no part (PNG is lossless); palette and lossless
// optimisation run afterwards on these bytes.
std::optional<Bytes> pngData(const Image& image, double quality, const PropertyDict& metadata);
// The optimiser (PngOptimization.h) holds the whole decoded picture several times over; past
// this many pixels a PNG that is to be optimised is optimised while it is written instead
// (PNGEncoder::encodeReduced), in bounded memory. The palette quantiser is not run past it: such
// a picture is written losslessly (a palette still where it has at most 256 colours).
inline constexpr std::int64_t largestOptimisedPNGPixels = 100'000'000;
bool optimisesPNGWhileWriting(const Image& image, CompressionAlgorithm algorithm);
// The lossless optimiser's PNG of a picture within largestOptimisedPNGPixels, with the metadata.
// The optimiser filters and compresses the pixels anew, so the plain PNG it starts from is written
// at zlib's quickest level; where the optimiser cannot better that, the plain PNG at the usual
// level is the result. Nothing when the picture does not encode.
std::optional<Bytes> losslessOptimisedPNGData(const Image& image, const PropertyDict& metadata);
// The optimised PNG of a picture past largestOptimisedPNGPixels, with the metadata.
std::optional<Bytes> optimisedPNGData(const Image& image, const PropertyDict& metadata);
// TIFF at the image's depth (8 or 16 bits a sample), Deflate-compressed. `quality` plays no part.
std::optional<Bytes> tiffData(const Image& image, double quality, const PropertyDict& metadata);
// HEIC (HEVC), with an alpha plane when the image has transparency.
std::optional<Bytes> heifData(const Image& image, double quality, const PropertyDict& metadata);
// AVIF; `effort` 0–1 is the encoder's effort (slower, smaller).
std::optional<Bytes> avifData(const Image& image, double quality, double effort, const PropertyDict& metadata);
// WebP, lossy or lossless (for lossless, `quality` is the effort).
std::optional<Bytes> webpData(const Image& image, double quality, bool lossless, const PropertyDict& metadata);
// JPEG XL; quality 1 is lossless. Metadata goes into "Exif" and "xml " boxes; when the encode with
// them fails it is retried once without them.
std::optional<Bytes> jpegXLData(const Image& image, double quality, const PropertyDict& metadata);

} // namespace pluff
