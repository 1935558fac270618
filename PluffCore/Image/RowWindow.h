#pragma once
// A window of rows over an image decoded in one pass (LoadOptions::sequential), for steps that
// read their input a little out of row order: a slight turn reads, for each output row, input
// rows spread over the width times the sine of the angle.
//
// The window reads its input strictly top to bottom, once, in small bands, and keeps the last
// `rows` rows it read in memory; any request for rows inside the kept window or below it is served
// (reading on as far as asked), so the steps after it may read in any order within that reach,
// on any number of threads. A request for a row already dropped cannot be served: the export
// fails with libvips' error then (the caller sizes the window so that it never happens).
// Memory: `rows` rows of the input's pixels, set aside when the first pixel is asked for.

#include "PluffCore/Image/Image.h"

#include <cstdint>

namespace pluff {

// The same pixels through a window of `rows` rows (at least 1; a window as tall as the image holds
// it all). The empty image comes back unchanged.
Image rowWindow(const Image& image, std::int64_t rows);

} // namespace pluff
