#pragma once
// A JPEG's pixels decoded by libjpeg-turbo itself, for the loader (not part of the public layer).
// libvips 8.14's JPEG loader lets a single warning pass, tells one met in the last rows only when
// the image is freed and never reads the data after the last row, so a desynchronised or cut-off
// scan gave grey or garbled rows without a word. Here every warning is seen as it is given: one
// that loses data (DecodeWatch.h) fails the pixels with its text and goes to the load's report.
//
// - `header` is libvips' load of the same data at the same shrink: its size, bands, colour space
//   and metadata are the image's, and its own pixels are never decoded.
// - `sequential`: read top to bottom, once, in the memory of a few rows. Otherwise the whole
//   picture is decoded on first use, into memory up to `memoryLimit` bytes of samples and into a
//   temporary file above, as libvips' own loaders do.

#include "PluffCore/Image/DecodeWatch.h"
#include "PluffCore/Image/Vips.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace pluff::work {

vips::VImage decodedJpeg(std::function<vips::VSource()> open, const vips::VImage& header, int shrink, bool sequential,
                         std::int64_t memoryLimit, std::shared_ptr<DecodeReport> report);

} // namespace pluff::work
