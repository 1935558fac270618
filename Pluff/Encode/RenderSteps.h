#pragma once
// The steps between a loaded picture and the bytes of an output file, as plain functions of an
// image, its geometry and the settings: no item, no cache, no file. ProcessedImageEncoder runs
// them for items; the automation recipes run them for files of their own, so both paths give the
// same pixels and the same bytes.
//
// - Images follow the conventions of PluffCore/Image/Image.h (upright, sRGB, extents at (0, 0)).
// - The geometry (rotation in whole degrees, straightening in degrees, crop rectangle normalised
//   to the turned and straightened frame, redactions resolved into the cropped output) is taken as
//   it is; the settings are read through their effective copy, so bypassed sections draw nothing.
// - Render order, each step gated by its section: rotate, straighten, crop, resize (skipped when
//   the crop already set the output size), adjust, effect, redact, border, watermarks; for a
//   format without alpha (JPEG) the picture is then composited onto white. The source is decoded
//   as RenderPlan says (below).
// - Rendering never throws except where hiding content failed: a redaction the image library
//   cannot build throws pluff::Error("redactionFailed") rather than returning visible pixels.
//   Encoding reports failure as an absent result.
// - Reentrant; any number may run at once on different threads. Nothing here starts a thread.

#include "Pluff/Items/Item.h"

#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/PropertyDict.h"
#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Metadata/MetadataParams.h"
#include "PluffCore/Naming/ExportTextValues.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>

namespace pluff {

class Effect;
struct FileRange;
struct ProcessParams;

// Draws an effect onto a picture at an intensity (a fraction). The effects subsystem installs
// its renderer at start-up; until one is installed effects draw nothing (the picture comes back).
using EffectRenderer = std::function<Image(const Effect& effect, const Image& image, double intensity)>;
void setEffectRenderer(EffectRenderer renderer);
Image applyEffect(const Effect& effect, const Image& image, double intensity);

// How a render reads its source, planned from the file's header, the geometry and the settings
// before any pixel is decoded.
// - Reduced decode: turning, straightening and cropping commute with scaling, so when the output
//   is at most half the size of the cropped picture the file is decoded at a reduced size that
//   still leaves the cropped part larger than the output (LoadOptions::atLeast), and the resize
//   step scales to `outputSize`, the size the full-size render would reach. The sections after
//   the resize work on the output size whatever the decode, so the pixels differ from a
//   full-size render only by the scaling filter's rounding.
// - One pass: a render that is exported once (an encode) and needs no step that reads out of row
//   order (turning, straightening, redactions, effects and borders do) decodes in one pass
//   (LoadOptions::sequential), so a full-size output needs the memory of a few rows. A PNG or
//   TIFF of a picture with alpha reads its rows twice (once for the opacity test) and never is;
//   the picture such a one-pass render hands over can be exported once only.
// - Longest side: a render asked to keep its output within a number of pixels on its longer side
//   (a quick stand-in for the full render, as the preview shows first) plans as though the
//   output were that size: the same framing, scaled down, decoded reduced where it can be.
struct RenderPlan {
    LoadOptions load;
    std::optional<PixelSize> outputSize; // set exactly when the decode is reduced or the output limited
};

// The size of an upright picture of `size` after turning and straightening, as the render
// steps make it.
Size turnedSize(PixelSize size, int rotation, double straighten);

// The size of the output a full-size render of a `source`-sized picture reaches (turned,
// straightened, cropped, resized), before any section that keeps the size; `cropped` gets the size
// of the part of the picture the output shows.
Size renderedSize(PixelSize source, const ImageGeometry& geometry, const ProcessParams& settings,
                  Size* cropped = nullptr);
// Why that output is refused in the settings' format (unreadableOutputReason); nothing when it
// is not.
std::optional<std::string> refusedOutputReason(PixelSize source, const ImageGeometry& geometry,
                                               const ProcessParams& settings);

// `readsOnce`: the rendered picture is exported once, by an encode in the settings' format.
// `longestSide`: the output's longer side is kept to at most that many pixels.
RenderPlan planRender(const ImageInfo& source, const ImageGeometry& geometry, const ProcessParams& settings,
                      bool readsOnce, std::optional<std::int64_t> longestSide = std::nullopt);
// The output size kept to `longestSide` pixels on its longer side (never enlarged, at least 1
// pixel a side).
Size limitedSize(Size output, std::int64_t longestSide);

// The picture after every processing section, in the order above. `textValues` fill the text
// tags of the watermark texts. `image` is the source as `plan` decoded it.
Image renderProcessedImage(const Image& image, const ImageGeometry& geometry, const ProcessParams& settings,
                           const ExportTextValues& textValues, const RenderPlan& plan = {});

// The source's header, a planned decode of it and the render: a file, or an encoded image in
// memory (copied). Throws pluff::Error like Image::load, and where
// renderProcessedImage does.
Image renderProcessedFile(const std::filesystem::path& path, const ImageGeometry& geometry,
                          const ProcessParams& settings, const ExportTextValues& textValues, bool readsOnce,
                          std::optional<std::int64_t> longestSide = std::nullopt);
// The quick stand-ins kept to a longest side (the preview's, while a slider moves) decode the same
// working copy at the same reduced size each time: the last few of those decodes are kept in
// memory while the file is unchanged. This makes the one such a render of `path` would make, ahead
// of it, off the main thread.
void keepReducedDecode(const std::filesystem::path& path, const ImageGeometry& geometry, const ProcessParams& settings,
                       std::int64_t longestSide);
Image renderProcessedData(std::span<const std::uint8_t> data, const ImageGeometry& geometry,
                          const ProcessParams& settings, const ExportTextValues& textValues, bool readsOnce);
// An image inside a file (a recipe's), read where it lies as the render plans, never held whole.
Image renderProcessedData(const FileRange& range, const ImageGeometry& geometry, const ProcessParams& settings,
                          const ExportTextValues& textValues, bool readsOnce);

// The property dictionary written into the file: the source's metadata filtered by the metadata
// section (and made safe when the picture is redacted), then the section's own values written on
// top. IPTC texts are cut to their standard lengths only for JPEG and TIFF output.
PropertyDict preparedMetadata(const MetadataParams& metadata, const PropertyDict& source, const MetadataValues& values,
                              bool redacted, CompressionFormat format);

// Encodes a rendered picture in the compression section's format; its `enabled` flag plays no
// part. PNG output then gets the section's PNG treatment (its file route works inside
// `temporaryFolder`), and when that treatment gives nothing the whole encode gives nothing (never
// the untreated PNG). Nothing for a picture without a drawable extent and whenever the encoder
// gives no bytes.
std::optional<Bytes> encodeRenderedImage(const Image& image, const CompressionParams& compression,
                                         const PropertyDict& metadata,
                                         const std::filesystem::path& temporaryFolder = Folders::tempDir());

} // namespace pluff
