#pragma once
// Whether an image file is whole: written to its end, not cut off by a copy still under way.
//
// Known formats are checked by their structure, reading headers and skipping over data:
// - JPEG: the markers are walked through every scan to the end-of-image marker (data after it,
//   such as a camera's trailer, does not matter);
// - PNG: the chunks are walked to IEND; GIF: the blocks to the trailer;
// - RIFF (WebP): the file holds the size its header gives;
// - ISO boxes (HEIF, AVIF): every top-level box ends within the file;
// - TIFF and BigTIFF: every image directory, the values it points to and its strips or tiles lie
//   within the file.
// Anything else (JPEG XL among them) is decoded by the image layer's loaders in one pass, taking
// its turn in the decode budget (Image.h), and is whole when it decodes to its end without error
// (a cut-off file counts as one).
//
// A file that cannot be opened is not whole. Reads go through a small buffer, so a file that
// changes meanwhile can only give a wrong answer, never a crash. Safe on any thread.

#include <filesystem>

namespace pluff {

bool isCompleteImage(const std::filesystem::path& file);

} // namespace pluff
