#pragma once
// How much memory the window's renders of full-size pictures take at once: the preview's exact
// file and the list's estimates ask for what their output needs before they decode anything, and
// give it back when their encode ends (MemoryBudget.h: one render always runs, however large).
// Waiting renders are taken by their kind (RenderTurn), then in the order they asked. Exports,
// watched folders and pluff-cli keep their encoders to their own bounds (CompressionParams.h) and
// do not ask; what any decode holds whole is counted in the decode budget (Image.h), renders of
// the window's included.
//
// What an output needs is counted per pixel from what the encoders are known to take, with the
// rendered picture handed to them: JPEG 6 bytes, TIFF 5, plain PNG 6 and the optimised one 21,
// WebP 9, AVIF 22, HEIC 24, JPEG XL its effort's figure (CompressionParams.h) and 4 more.
//
// Any thread.

#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Pixels/MemoryBudget.h"

#include <cstdint>
#include <functional>

namespace pluff {

// The bytes an output of `pixels` pixels in these settings is counted at.
std::int64_t renderMemoryNeeded(std::int64_t pixels, const CompressionParams& compression);
// The bytes a size forecast of such an output is counted at (SizeForecast.h): the whole rendered
// picture held, and a quarter of the encoders' need.
std::int64_t forecastMemoryNeeded(std::int64_t pixels, const CompressionParams& compression);

// The bytes the preview's decode of a finished output of `pixels` pixels is counted at: JPEG and
// WebP decode reduced, a quarter of a byte a pixel; the others whole, 4.
std::int64_t pictureDecodeMemoryNeeded(std::int64_t pixels, CompressionFormat format);

// Which waiting render goes first: a quick size figure, then the exact file of the picture on
// screen, then the list's estimates.
enum class RenderTurn { estimate = 0, shown = 1, forecast = 2 };

// The window's budget: the mechanism of MemoryBudget, taken in RenderTurn order.
class RenderMemory : public MemoryBudget {
public:
    // The window's: 384 MiB.
    static RenderMemory& shared();
    static constexpr std::int64_t sharedBudget = std::int64_t(384) << 20;

    using MemoryBudget::MemoryBudget;

    Lease acquire(std::int64_t bytes, const std::function<bool()>& isCancelled = {},
                  RenderTurn turn = RenderTurn::estimate) {
        return MemoryBudget::acquire(bytes, isCancelled, int(turn));
    }
};

} // namespace pluff
