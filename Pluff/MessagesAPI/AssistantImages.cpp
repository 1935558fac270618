/*
 * Prepares pictures for a request and turns them into content blocks. The three list makers differ
 * only in the label and prepare functions they pass to encodeBlocks(), which does the cancelling,
 * skipping and encoding for them; referenceBlocks() handles its single picture by itself. The
 * scaling and canvas helpers build images that are rendered when jpegData() encodes them, so that
 * is where most of the work, and a failure to decode, turns up.
 */
#include "Pluff/MessagesAPI/AssistantImages.h"

#include "Pluff/Filters/Texture.h"

#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Resize/ResizeImage.h"

#include <algorithm>

namespace pluff {

namespace {

// 8-bit RGB, any transparency flattened onto mid grey (the side-by-side background).
vips::VImage opaqueOnGrey(const Image& image) {
    vips::VImage pixels = image.vips();
    // Scales 0 to 65535 down to 0 to 255, 257 codes to a step: 65535 becomes 255 and 32768
    // (127.502) rounds to 128. It must precede the flattening, whose background of 128 is mid grey
    // on the 8-bit scale only.
    if (image.bitsPerSample() == 16) pixels = (pixels * (255.0 / 65535.0)).round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_UCHAR);
    if (image.hasAlpha())
        pixels = pixels.flatten(vips::VImage::option()->set("background", std::vector<double>{128, 128, 128}))
                     .cast(VIPS_FORMAT_UCHAR);
    return pixels;
}

// Gives none only on cancellation; a list in which no picture could be encoded gives an empty
// vector, so callers can tell the two apart. The label function receives the index in the input,
// not in the output: if the second of three photos is skipped, the others still read "Photo 1" and
// "Photo 3".
std::optional<std::vector<JSONValue>> encodeBlocks(const std::vector<LabelledImage>& pictures, const CancelToken* token,
                                                   const auto& label, const auto& prepare) {
    std::vector<JSONValue> blocks;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (token && token->isCancelled()) return std::nullopt;
        const Image image = prepare(pictures[i].image);
        if (!hasDrawableExtent(image)) continue;
        // Encoded before either block is added, so a failure never leaves a label without its
        // picture.
        const auto jpeg = jpegData(image, pictureQuality);
        if (!jpeg) continue;
        blocks.push_back(textBlock(label(i, pictures[i].label)));
        blocks.push_back(imageBlock(*jpeg));
    }
    return blocks;
}

} // namespace

Image downscaled(const Image& image, double length) {
    const auto longer = std::max(image.width(), image.height());
    if (longer <= 0) return image;
    // For 4000 × 3000 and a length of 512 the factor is 0.128, giving 512 × 384. A factor of 1 or
    // more, or one that is not a number, returns the image untouched.
    const double factor = length / double(longer);
    if (!(factor < 1)) return image;
    return resize(image, 1.0, factor);
}

// The blank image supplies the size and the 8-bit format, while the number of codes sets the
// number of bands. The interpretation would also come from the blank image, so it is set to sRGB
// explicitly.
Image uniformImage(PixelSize size, const std::vector<double>& codes) {
    const vips::VImage like = vips::VImage::black(int(size.width), int(size.height)).cast(VIPS_FORMAT_UCHAR);
    return Image(like.new_from_image(codes).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
}

// With a before image of 300 × 200 the canvas is 608 × 200 and the after image starts at x = 308.
// A smaller after image leaves grey around it, and an empty one leaves the whole right half grey.
Image sideBySide(const Image& before, const Image& after) {
    if (before.isEmpty()) return before;
    const int gap = 8;
    const int width = int(before.width()) * 2 + gap;
    const int height = int(before.height());
    try {
        vips::VImage canvas = uniformImage({width, height}, {128, 128, 128}).vips();
        canvas = canvas.insert(opaqueOnGrey(before), 0, 0);
        if (!after.isEmpty()) canvas = canvas.insert(opaqueOnGrey(after), int(before.width()) + gap, 0);
        return Image(canvas.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
    } catch (const vips::VError&) {
        // libvips gathers messages in an error buffer, which is emptied here so that this handled
        // failure does not show up in a later error text.
        vips_error_clear();
        return before;
    }
}

std::optional<Bytes> jpegData(const Image& image, double quality) {
    if (!hasDrawableExtent(image)) return std::nullopt;
    return jpegData(image, quality, false, PropertyDict());
}

std::optional<std::vector<JSONValue>> imageBlocks(const std::vector<LabelledImage>& pictures, const CancelToken* token) {
    return encodeBlocks(pictures, token, [](std::size_t, const std::string& label) { return label; },
                        [](const Image& image) { return image; });
}

std::optional<std::vector<JSONValue>> photoBlocks(const std::vector<LabelledImage>& photos, const CancelToken* token) {
    return encodeBlocks(
        photos, token, [](std::size_t i, const std::string& label) { return "Photo " + std::to_string(i + 1) + ": " + label; },
        [](const Image& image) { return image; });
}

std::optional<std::vector<JSONValue>> textureBlocks(const std::vector<LabelledImage>& textures,
                                                    const CancelToken* token) {
    return encodeBlocks(textures, token, [](std::size_t, const std::string& label) { return label; },
                        [](const Image& image) { return downscaled(image, 256); });
}

LabelledImage textureItem(const Texture& texture) {
    std::string label = "Texture \"" + texture.displayName() + "\"";
    const auto tags = texture.tags();
    if (!tags.empty()) {
        label += ", tags: ";
        for (std::size_t i = 0; i < tags.size(); ++i) label += (i ? ", " : "") + tags[i];
    }
    // A texture without a picture still yields a labelled item; encodeBlocks() later drops it,
    // label included.
    return {std::move(label), texture.image().value_or(Image())};
}

std::vector<JSONValue> referenceBlocks(const Image& reference) {
    const Image scaled = downscaled(reference, 512);
    if (!hasDrawableExtent(scaled)) return {};
    const auto jpeg = jpegData(scaled, pictureQuality);
    if (!jpeg) return {};
    return {textBlock("The reference, a graded photo of a different scene:"), imageBlock(*jpeg)};
}

} // namespace pluff
