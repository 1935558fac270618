#pragma once
// Ready-made pictures for interface code, as QImage values:
//
// - rotated(): turned by quarter turns (RotateParams::normalized: 45 → 90, −45 → 270); a turn
//   of 0 gives the very same image back.
// - straightened(): turned by a straightening angle (clamped to ±45, rounded to 0.1 degree half
//   away from zero) and cut to the upright frame of its own proportions the turned picture still
//   covers (Straighten::frameSize), so no empty corner shows; an angle that is not finite or
//   rounds to 0 gives the very same image back.
// - filterPreviewPlaceholderImage(): the picture effect tiles, effect previews and the watermark
//   preview show when no image is selected: the drawn sample landscape the renderers share.
// - clockSymbolImage(): a 512 × 512 clock drawing, the grid thumbnail of a new item until its own
//   is ready.
// - blurredImage(): a Gaussian-like blur (three box passes each way) of standard deviation
//   `radius` pixels, on premultiplied ARGB; the image keeps its size, so leave a transparent margin
//   for what spreads beyond the edge. A radius below 0.1 gives the image back unchanged.
// - alphaBounds(): the smallest rectangle of device pixels that holds every pixel whose alpha is
//   above `alpha` (0 … 255); empty when there is none.
// - toQImage(): an image as straight RGBA pixels (8 bits per sample), its opacity kept; throws
//   pluff::Error like Image::rgba8. Slow for large images: worker threads.
// - makeImage(): raw 8-bit RGBA pixels (rows of width × 4 bytes) as an opaque sRGB image: the
//   fourth byte is not read as opacity. Too few bytes, a side below 1 or a size that overflows give
//   no image.
//
// - drawImageFilling(): draws the image at its aspect ratio so that it fills `square`, centred; what
//   overflows is cut by the painter's clip, which the caller sets (main thread, as any painting).
// - drawImageInBands(): draws an image as QPainter::drawImage does, in bands of at most 64 device
//   rows. Qt's raster engine hands a draw of more than about 96 rows to its thread pool piece by
//   piece and waits for it; for a picture drawn every frame that hand-over costs far more than the
//   drawing it shares out. The first form draws `image` at `at` under any transform of the
//   painter, each band clipped to a rectangle and with no antialiasing of the outline (leave the
//   picture a transparent edge); the second copies `source` (image pixels) to `target`, for a
//   painter without a transform, at whole device pixels.
//
// Positive angles turn clockwise as seen on screen. The turning functions draw into premultiplied
// RGBA with smooth sampling; the result keeps the image's colour space when it is an RGB one and
// is sRGB otherwise (grey and indexed images, no colour space). They never fail: what cannot be
// drawn comes back unchanged. Any thread.

#include <QByteArray>
#include <QImage>
#include <QRectF>

#include <optional>

class QPainter;

namespace pluff {

class Image;

QImage rotated(const QImage& image, int degrees);
QImage straightened(const QImage& image, double degrees);
QImage filterPreviewPlaceholderImage();
QImage clockSymbolImage();
QImage blurredImage(const QImage& image, double radius);
QRect alphaBounds(const QImage& image, int alpha = 0);
QImage toQImage(const Image& image);
std::optional<QImage> makeImage(const QByteArray& rgba, long long width, long long height);
void drawImageFilling(QPainter& painter, const QImage& image, const QRectF& square);
void drawImageInBands(QPainter& painter, const QPointF& at, const QImage& image);
void drawImageInBands(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source);

} // namespace pluff
