#pragma once
// Each output format's encoder, bound to its row of PluffCore/Compression/OutputFormats.h.
// Exports, size estimates, their forecasts, the clipboard, drags, pasted images and the command
// line all encode through it, so an estimate can never drift from the file.
//
// - An encoder takes the settings a preset holds (it never reads `enabled`) and gives nothing on
//   failure. A PNG gets the preset's treatment (palette, lossless optimiser, recompressors); a
//   treatment that fails fails the encode. The file-to-file recompressors work in a private
//   folder inside `temporaryFolder`.
// - The preview encodes with `previewEncode` where a format has one: the same pixels, sooner (a
//   PNG skips the lossless treatments, which change no pixel, and quantises its plain bytes).
// - Reentrant; any number may run at once.

#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/PropertyDict.h"
#include "PluffCore/Compression/OutputFormats.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Pixels/PixelBuffer.h"

#include <filesystem>
#include <optional>

namespace pluff {

using FormatEncodeFunction = std::optional<Bytes> (*)(const Image&, const CompressionParams&, const PropertyDict&,
                                                      const std::filesystem::path& temporaryFolder);

struct FormatEncoder {
    CompressionFormat format;
    FormatEncodeFunction encode;
    bool (*isAvailable)(); // whether this machine's codec library can write it
    FormatEncodeFunction previewEncode = nullptr; // none: the preview encodes with `encode`
};

const FormatEncoder& formatEncoder(CompressionFormat format);

// Encodes in the settings' format; nothing on failure.
std::optional<Bytes> encodedInFormat(const Image& image, const CompressionParams& params, const PropertyDict& metadata,
                                     const std::filesystem::path& temporaryFolder = Folders::tempDir());

// The preview's encode in the settings' format, without metadata; nothing on failure.
std::optional<Bytes> previewEncodedInFormat(const Image& image, const CompressionParams& params);

// Encodes in the settings' format. Throws pluff::Error naming the format: "encoderUnavailable"
// when this machine cannot write it, "encodingFailed" when the encode gives nothing. Never writes
// another format in its place.
Bytes encodeImage(const Image& image, const CompressionParams& params, const PropertyDict& metadata);

} // namespace pluff
