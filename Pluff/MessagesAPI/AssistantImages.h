#pragma once
// Pictures for the AI service: the image helpers the look assistant, the pack generator and the
// showcase exporter share, and the content blocks that carry pictures in a request.
//
// - Images follow the image layer's conventions (PluffCore/Image/Image.h: sRGB, top-left origin,
//   extents at (0, 0)); the helpers only build lazy images, and the JPEG encoder renders.
// - Every picture travels as a text block that says what it is, followed by an image block with the
//   picture as JPEG at quality 0.85 (`pictureQuality`). A picture that cannot be encoded (an empty
//   image, pixels that fail to decode) contributes nothing; the order of the others is kept.
// - The block makers run off the main thread, on any thread; they check the cancel token before
//   each picture and give none when it is set (no partial list).

#include "Pluff/MessagesAPI/JSONValue.h"
#include "Pluff/Runtime/CancelToken.h"

#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Image/Image.h"

#include <optional>
#include <string>
#include <vector>

namespace pluff {

class Texture;

inline constexpr double pictureQuality = 0.85;

// The image scaled with Lanczos so that its longer side is at most `length`; never enlarged.
Image downscaled(const Image& image, double length);
// Before and after side by side: (2 × before's width + 8) × before's height on mid grey (0.5), the
// after image at before's width + 8 (cropped to that canvas), the 8-pixel gap showing the grey.
Image sideBySide(const Image& before, const Image& after);
// One colour all over, 8 bits a sample: three codes (opaque RGB) or four (RGBA).
Image uniformImage(PixelSize size, const std::vector<double>& codes);
// JPEG at a lossy quality between 0 and 1, without metadata; none when it cannot be encoded.
std::optional<Bytes> jpegData(const Image& image, double quality);

struct LabelledImage {
    std::string label;
    Image image; // empty when there is no picture
};

// A text block with the label and the image block, per picture; the images are not scaled.
std::optional<std::vector<JSONValue>> imageBlocks(const std::vector<LabelledImage>& pictures, const CancelToken* token);
// As imageBlocks, the n-th label (from 1, skipped pictures counted) read "Photo <n>: <label>".
std::optional<std::vector<JSONValue>> photoBlocks(const std::vector<LabelledImage>& photos, const CancelToken* token);
// As imageBlocks, each image first scaled to at most 256 pixels on its longer side.
std::optional<std::vector<JSONValue>> textureBlocks(const std::vector<LabelledImage>& textures,
                                                    const CancelToken* token);
// One pack texture: `Texture "<display name>"`, then ", tags: " and its tags joined by ", " when it
// has any; the texture's cached picture.
LabelledImage textureItem(const Texture& texture);
// A graded reference photo scaled to at most 512 pixels: "The reference, a graded photo of a
// different scene:" and the image; nothing when it cannot be encoded.
std::vector<JSONValue> referenceBlocks(const Image& reference);

} // namespace pluff
