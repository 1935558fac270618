#pragma once
// The watermark section of a preset: a switch and the ordered list of watermarks (drawn in list
// order, the first lowest). At most `maxWatermarks` are placed at a time. `enabled` follows
// whether some watermark draws something; every operation here that changes the list keeps it so.
// Members that reach image files take the store (the shared one unless a test gives its own);
// file failures are ignored except where a comment says otherwise.

#include "PluffCore/Base/Json.h"
#include "PluffCore/Naming/ExportTextValues.h"
#include "PluffCore/Watermark/WatermarkParams.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

// Decoded images of image watermarks by image id, taken once for a batch.
using WatermarkImages = std::map<std::string, Image, std::less<>>;

struct WatermarksParams {
    static constexpr std::size_t maxWatermarks = 5;
    static constexpr int currentVersion = 3;

    bool enabled = false;
    std::vector<WatermarkParams> watermarks;

    bool operator==(const WatermarksParams&) const = default;

    // Some watermark draws something.
    bool hasContent(Watermarks& store = Watermarks::shared()) const;
    // Enabled text watermarks (even with blank text) and image watermarks whose image the store
    // finds (enabled or not), in list order.
    std::vector<WatermarkParams> placedWatermarks(Watermarks& store = Watermarks::shared()) const;
    std::vector<WatermarkParams> imageWatermarks() const;
    bool canAddWatermark(Watermarks& store = Watermarks::shared()) const;
    // The first grid place no placed watermark takes: corners, edge centres, then the centre.
    WatermarkLocation nextFreeLocation(Watermarks& store = Watermarks::shared()) const;
    // A copy with the text tags of every text watermark filled in.
    WatermarksParams expandingText(const ExportTextValues& values) const;
    // The images of the image watermarks, taken from the store now: a batch draws with these, so
    // images removed from the store meanwhile are still drawn.
    WatermarkImages pinnedImages(Watermarks& store = Watermarks::shared()) const;

    // Removes every watermark's image from the store; the value is unchanged.
    void removeImages(Watermarks& store = Watermarks::shared()) const;
    // Gives every watermark a new image id with a copy of its file.
    void copyImages(Watermarks& store = Watermarks::shared());

    // Adds a white text watermark in the system font at the next free place; with a template it
    // takes the template's size, opacity and inset. Returns its id.
    std::string addTextWatermark(const std::optional<WatermarkParams>& like = std::nullopt,
                                 Watermarks& store = Watermarks::shared());
    // Adds an image watermark from encoded image data; it takes over the id of an image watermark
    // whose image is gone. Throws pluff::Error when the data cannot be read or saved, leaving the
    // list as it was. Returns its id.
    std::string addImageWatermark(std::span<const std::uint8_t> data, std::string name,
                                  const std::optional<WatermarkParams>& like = std::nullopt,
                                  Watermarks& store = Watermarks::shared());
    // A copy of a watermark (with its own image file) at the next free place; none when five are
    // placed already or there is no such watermark.
    std::optional<std::string> duplicateImageWatermark(std::string_view id, Watermarks& store = Watermarks::shared());
    // Removes a watermark and its image; an unknown id changes nothing.
    void removeImageWatermark(std::string_view id, Watermarks& store = Watermarks::shared());

    // The first image watermark, or a new enabled one (new ids at each call).
    WatermarkParams imageWatermark() const;
    void setImageWatermark(const WatermarkParams& watermark, Watermarks& store = Watermarks::shared());
    // The first watermark with that id.
    std::optional<WatermarkParams> watermark(std::string_view id) const;
    // Replaces the first watermark with that id; none or an unknown id changes nothing.
    void setWatermark(std::string_view id, const std::optional<WatermarkParams>& watermark,
                      Watermarks& store = Watermarks::shared());
};

// "watermarks", "enabled", "version" (3). Reading migrates versions 1 and 2 and keeps the first
// five watermarks; `enabled` then follows whether something draws.
void to_json(Json& j, const WatermarksParams& params);
void from_json(const Json& j, WatermarksParams& params);
// Reading with a store of one's own (tests); from_json uses the shared one.
WatermarksParams decodeWatermarks(const Json& j, Watermarks& store);

} // namespace pluff
