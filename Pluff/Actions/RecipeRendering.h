#pragma once
// Rendering a recipe into a finished image file, without an item and without a cache: every
// analysis the settings ask for is made afresh from the recipe's image, the image is rendered in
// the export's fixed order and encoded in the settings' format, and the result is named by the
// rename settings.
//
// - The settings used are `params.effective()`: bypassed sections are at their defaults.
// - The analyses look at the turned and straightened image; the render starts again from the
//   decoded image, so no analysis sees the adjustments, redactions or watermarks.
// - The recipe's `originalURL` is read (for the dimension label and the file date) only when the
//   caller says it is one of the files the user named; otherwise those values come from the
//   recipe's own data or are absent. The name of the folder holding it fills "{{folder}}", and
//   the context's preset name "{{preset}}", in the file name and the metadata title alike, as
//   they do for an export from the window.
// - An output larger than the image layer's limit (maxImagePixels) is refused before rendering.
// - Errors: pluff::Error `conversionError` ("Pluff couldn’t process this image.") for data that
//   does not decode, a result with no pixels or an encoder that gives nothing; "imageTooLarge" for
//   an output over the limit. Reentrant: several recipes may render at once on different threads.

#include "Pluff/Actions/RecipeDocument.h"
#include "PluffCore/Crop/CropAnalysis.h"
#include "PluffCore/Redact/RedactRegion.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pluff {

// The analyses a recipe render may need, of an upright image. Never fail: nothing found is the
// empty result.
class RecipeAnalysers {
public:
    virtual ~RecipeAnalysers() = default;
    // The quarter turn (degrees) that makes the image upright, or nothing.
    virtual std::optional<int> analyzeRotation(const Image& image) = 0;
    // The angle (degrees) that levels the horizon, or nothing.
    virtual std::optional<double> analyzeHorizon(const Image& image) = 0;
    virtual CropAnalysis analyzeCropSubjects(const Image& image) = 0;
    virtual RedactAnalysis analyzeRedactionTargets(const Image& image, bool fullSizeBarcodeSearch) = 0;
};

// The shipped analysers (OpenCV, Tesseract, ZXing behind PluffCore's analysis entry points).
std::shared_ptr<RecipeAnalysers> defaultRecipeAnalysers();

struct RecipeRenderContext {
    Instant batchDate = std::chrono::system_clock::now();
    TimeZone timeZone = TimeZone::current();
    Variables variables;          // the user's custom variables
    std::string presetName;       // the preset applied, for "{{preset}}"; empty when none
    bool mayReadOriginal = false; // originalURL is one of the files the user named
    bool fullSizeBarcodeSearch = false;
    std::shared_ptr<RecipeAnalysers> analysers = defaultRecipeAnalysers();
};

struct RecipeOutput {
    Bytes data;
    std::string filename; // the new name with the format's extension
    std::string type;     // the format's type identifier
};

// The encoded bytes of the recipe's image under its settings.
Bytes renderRecipe(const PluffRecipe& recipe, const RecipeRenderContext& context);
// The same for an opened input, whose image data is read from its file as the render plans it,
// never held whole: a large image decoded in one pass needs the memory of a few rows.
Bytes renderRecipe(const OpenedRecipe& opened, const RecipeRenderContext& context);
// One finished file: rendered, then named with `index` (the position in the input list, from 0).
RecipeOutput renderOutput(const PluffRecipe& recipe, std::int64_t index, const RecipeRenderContext& context);
RecipeOutput renderOutput(const OpenedRecipe& opened, std::int64_t index, const RecipeRenderContext& context);
// Where an opened input's image data lies.
FileRange imageRange(const OpenedRecipe& opened);

// The upright pixel size the data's header gives (EXIF orientations 5–8 swap the sides), or nothing.
std::optional<PixelSize> orientedPixelSize(ByteView data);
// "4032x3024" of the original file (when it may be read) or else of the recipe's data; "" when
// neither gives a size.
std::string originalDimensionLabel(const PluffRecipe& recipe, bool mayReadOriginal);

} // namespace pluff
