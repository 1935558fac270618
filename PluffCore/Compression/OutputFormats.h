#pragma once
// The output formats, one row each: everything the program says about a format is read from its
// row (the command line's --format choices and help, the window's Format menu, file names, the
// clipboard and drags, the size limits), and its encoder is bound to it in
// PluffCore/Encoding/FormatEncoders.h. A new format is a case of CompressionFormat, one row here
// and its encoder there.
//
// - `id`: the stored text (presets, recipes, the showcase's settings) and the command line's
//   --format value; stored values rely on it, so it never changes.
// - `title`: the fixed title ("JPEG XL"), not localised. `extension` is the one written, without
//   the dot; `otherExtension`, when not empty, is read as the same format ("jpeg", "tif").
// - What it can hold: `alpha` (without it, a picture is composited onto white before it is
//   encoded), `sixteenBits` (a 16-bit picture keeps its 16 bits, unless a palette is asked for),
//   `animation` (more than one frame; no encoder writes one yet).
// - Its quality scale, as the compression values its encoder reads: `quality` (the quality
//   fraction; lossless formats have none), `effort`, `losslessMode` (lossy or lossless),
//   `progressive` (progressive or one scan), `optimisers` (the PNG treatments of
//   CompressionAlgorithm).
// - `commandLinePlace`: where pluff-cli's --format lists it, after "original" (the automation
//   action's order, which differs from the menu's).
// - `forecastBandRows`, `forecastShare`: a large output's size is forecast from bands of that
//   many rows, one row in `forecastShare` (the size forecast in Pluff/Encode); 0 where the format
//   encodes fast enough to wait for, or its size cannot be told from a part.
// - `longestSide`: the longest side the format, or the codec library that writes it, can hold at
//   all (libjpeg stops a little short of the format's 65535); `longestReadableSide`: the longest
//   side the common decoders open (libheif refuses a side over 16384 pixels unless told
//   otherwise, libpng one over 1000000). 0 where no such limit applies.
//
// Constant data; any thread.

#include "PluffCore/Compression/CompressionParams.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace pluff {

struct OutputFormat {
    CompressionFormat format;
    std::string_view id;
    std::string_view title;
    std::string_view extension;
    std::string_view otherExtension;
    std::string_view typeIdentifier;
    std::string_view mimeType;
    bool alpha;
    bool sixteenBits;
    bool animation;
    bool quality;
    bool effort;
    bool losslessMode;
    bool progressive;
    bool optimisers;
    int commandLinePlace;
    int forecastBandRows;
    int forecastShare;
    std::int64_t longestSide;
    std::int64_t longestReadableSide;
};

inline constexpr std::size_t outputFormatCount = 7;

// Every format, in the order of CompressionFormat (the order the command line and the menu list).
std::span<const OutputFormat> outputFormats();
const OutputFormat& outputFormat(CompressionFormat format);
// The format named by its identifier or one of its extensions, ignoring case ("JPG", "tif",
// "jpegXL"); nothing for any other text.
const OutputFormat* findOutputFormat(std::string_view idOrExtension);

} // namespace pluff
