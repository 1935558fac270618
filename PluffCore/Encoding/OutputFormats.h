#pragma once
// The output formats, listed once: identifier, file extensions and encode function. The CLI's
// `--format` and the window's format menu both read this table, and exports and size estimates
// both encode through it, so an estimate can never drift from the file.

#include "PluffCore/Base/PropertyDict.h"
#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Image/Image.h"

#include <span>
#include <string_view>
#include <vector>

namespace pluff {

// Encodes with the settings a preset holds (never reads `enabled`); nothing on failure.
using FormatEncodeFunction = std::optional<Bytes> (*)(const Image&, const CompressionParams&, const PropertyDict&);

struct OutputFormat {
    CompressionFormat format;
    std::string_view id;                       // the stored text: "jpeg", …, "jpegXL"
    std::vector<std::string_view> extensions;  // lower case, without the dot; the first is written
    FormatEncodeFunction encode;
    bool (*isAvailable)();                     // whether this machine's codec library can write it
    bool keepsTransparency = true;             // false: the picture is composited onto white first
};

// Every format, in the order of CompressionFormat.
std::span<const OutputFormat> outputFormats();
const OutputFormat& outputFormat(CompressionFormat format);
// The format named by its identifier or one of its extensions, ignoring case ("JPG", "tif",
// "jpegXL"); nothing for any other text.
const OutputFormat* findOutputFormat(std::string_view idOrExtension);

// Encodes in the settings' format. Throws pluff::Error naming the format: "encoderUnavailable"
// when this machine cannot write it, "encodingFailed" when the encode gives nothing. Never writes
// another format in its place.
Bytes encodeImage(const Image& image, const CompressionParams& params, const PropertyDict& metadata);

} // namespace pluff
