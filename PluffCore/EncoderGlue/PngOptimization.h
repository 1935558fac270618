#pragma once
// What happens to an encoded PNG after the encode, by the preset's CompressionAlgorithm:
//
//   algorithm   in memory (optimizedPNGData)          file to file (writePNGData)
//   none        the bytes unchanged                   the bytes written
//   crush       nothing (file route only)             PKCrush recompresses; its answer is read
//   zopfli      nothing (file route only)             PKZopfli recompresses; its answer is not read
//   pngquant    palette quantiser, metadata copied    the same, written
//               back, declared sRGB
//   oxipng      lossless optimiser at preset 2,        the same, written
//               declared sRGB
//
// A treatment's result is used only when it decodes to exactly the input's pixels (the lossless
// ones) or decodes at all (pngquant); otherwise the input bytes are used. Files are written
// atomically; no temporary file outlives a call. Reentrant; no state.

#include "PluffCore/Base/Folders.h"
#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Metadata/ImageChunks.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace pluff {

// The two file-to-file recompressors. PKCrush runs the lossless optimiser at its strongest
// level; PKZopfli makes the default optimiser's choices (OxipngEncoder's preset) and compresses
// the image data with zopfli where that is smaller, so it is never larger than the default's
// result. Both write `to` atomically and answer false (writing nothing) when they fail.
struct PKCrush {
    static bool pluffFileAtPath(const std::filesystem::path& from, const std::filesystem::path& to);
};
struct PKZopfli {
    static bool pluffFileAtPath(const std::filesystem::path& from, const std::filesystem::path& to);
};

using PngFileRecompressor = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;

struct PngRecompressors {
    PngFileRecompressor crush = &PKCrush::pluffFileAtPath;
    PngFileRecompressor zopfli = &PKZopfli::pluffFileAtPath;
};

std::optional<Bytes> optimizedPNGData(ByteView png, CompressionAlgorithm algorithm);

// Writes the treated PNG to `to`; `from` holds the same bytes as `png` (the recompressors read
// it). Throws pluff::Error on a failed read or write, and "fileWriteUnknown" when no file
// exists at `to` after a recompressor ran.
void writePNGData(ByteView png, CompressionAlgorithm algorithm, const std::filesystem::path& from,
                  const std::filesystem::path& to, const PngRecompressors& recompressors = {});

// The treated bytes: in memory when that route gives bytes, otherwise through two temporary
// files in a private folder inside `temporaryFolder` (the session temporary folder) (removed again on every path). Nothing when anything fails.
std::optional<Bytes> optimizedPNG(ByteView png, CompressionAlgorithm algorithm,
                                  const std::filesystem::path& temporaryFolder = Folders::tempDir(),
                                  const PngRecompressors& recompressors = {});

} // namespace pluff
