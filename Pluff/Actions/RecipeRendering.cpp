#include "Pluff/Actions/RecipeRendering.h"

#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Encode/RenderSteps.h"
#include "Pluff/Items/FileDates.h"
#include "Pluff/Items/PlaceNames.h"
#include "PluffCore/Analysis/AnalysisImage.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Crop/SmartCrop.h"
#include "PluffCore/EncoderGlue/GlueFiles.h"
#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Naming/OutputNames.h"
#include "PluffCore/Rotate/RotateImage.h"

#include <QLocale>

namespace pluff {

namespace {

[[noreturn]] void conversionFailed() { RecipeDocumentError::raise(RecipeDocumentError::conversionError); }

bool asksForRedactionTargets(const RedactParams& redact) {
    return redact.enabled && (redact.findsFaces() || redact.detectCodes || redact.detectNames || redact.detectEmails ||
                              redact.detectCodesText || redact.detectAllText);
}

// Refuses an output the image layer could not hold, or that common decoders would not open,
// before any pixel is rendered.
void checkOutputSize(const ProcessParams& s, PixelSize source, const ImageGeometry& geometry) {
    const Size size = renderedSize(source, geometry, s);
    const std::string because = "Pluff couldn’t process this image: ";
    double pixels = size.width * size.height;
    if (!(pixels <= double(maxImagePixels())))
        throw Error("imageTooLarge", because + "the result would be " + std::to_string(std::int64_t(size.width)) +
                                         " × " + std::to_string(std::int64_t(size.height)) + " pixels, more than " +
                                         std::to_string(maxImagePixels()) + ".");
    // Refused rather than written as a file other programs cannot open.
    if (auto refused = refusedOutputReason(source, geometry, s)) throw Error("imageTooLarge", because + *refused);
}

std::string stem(const std::string& filename) { return std::filesystem::path(filename).stem().string(); }

// The name of the folder holding the original (only its path is looked at); empty without one.
std::string originalFolderName(const PluffRecipe& recipe) {
    return recipe.originalURL.empty() ? std::string() : recipe.originalURL.parent_path().filename().string();
}

// The metadata of the recipe's own image data (read through a temporary copy, removed again).
PropertyDict sourceProperties(const PluffRecipe& recipe) {
    std::filesystem::path copy = Folders::tempFileURL();
    try {
        writeFileAtomically(copy, recipe.imageData);
        PropertyDict properties = readSourceProperties(copy);
        deleteFile(copy);
        return properties;
    } catch (const std::exception&) {
        deleteFile(copy);
        return {};
    }
}

} // namespace

Bytes renderRecipe(const PluffRecipe& recipe, const RecipeRenderContext& context) {
    const ProcessParams s = recipe.params.effective();
    RecipeAnalysers& analysers = *context.analysers;

    // The header: its size plans the render. The pixels are decoded later, as the render plans.
    ImageInfo header;
    try {
        header = Image::probe(recipe.imageData);
    } catch (const Error&) {
        conversionFailed();
    }
    if (header.size.isEmpty()) conversionFailed();
    if (header.size.pixelCount() > maxImagePixels())
        throw Error("imageTooLarge", "Pluff couldn’t open the image data because it is too large (" +
                                         std::to_string(header.size.width) + " × " +
                                         std::to_string(header.size.height) + " pixels).");

    // The analyses look at a decode of their own, made on first use, no larger than the largest
    // of them needs (they work on normalised positions and angles, so its size plays no part);
    // only the full-size barcode search looks at the full picture.
    const bool fullSizeBarcodeSearch = s.redact.detectCodes && context.fullSizeBarcodeSearch;
    std::optional<Image> analysisSource;
    auto forAnalysis = [&]() -> const Image& {
        if (!analysisSource) {
            const std::int64_t bound = std::int64_t(analysis::redactionBound);
            LoadOptions options;
            if (!(fullSizeBarcodeSearch && asksForRedactionTargets(s.redact))) options.atLeast = PixelSize{bound, bound};
            try {
                analysisSource = Image::load(recipe.imageData, options);
            } catch (const Error&) {
                conversionFailed();
            }
        }
        return *analysisSource;
    };

    // Turning and straightening; every analysis looks at the result.
    ImageGeometry geometry;
    std::optional<double> suggestion;
    if (s.rotate.enabled) {
        std::optional<int> automatic;
        if (s.rotate.automatic) automatic = analysers.analyzeRotation(forAnalysis());
        geometry.rotation = s.rotate.rotation(std::nullopt, automatic);
        if (s.rotate.straighten) {
            suggestion = analysers.analyzeHorizon(applyRotation(forAnalysis(), geometry.rotation));
        }
    }
    geometry.straighten = s.rotate.straightening(std::nullopt, suggestion);
    auto analysed = [&] { return applyStraighten(applyRotation(forAnalysis(), geometry.rotation), geometry.straighten); };
    const Size analysedSize = turnedSize(header.size, geometry.rotation, geometry.straighten);

    std::optional<CropAnalysis> cropAnalysis;
    if (s.crop.usesSmartPlacement()) cropAnalysis = analysers.analyzeCropSubjects(analysed());
    if (auto aspect = s.crop.aspect(analysedSize))
        geometry.cropRect = SmartCrop::cropRect(analysedSize, *aspect, cropAnalysis, s.crop.placement);
    checkOutputSize(s, header.size, geometry);

    std::optional<RedactAnalysis> redactAnalysis;
    if (asksForRedactionTargets(s.redact))
        redactAnalysis = analysers.analyzeRedactionTargets(analysed(), fullSizeBarcodeSearch);
    auto regions = s.redact.regions({}, redactAnalysis, {}, {}, analysedSize);
    geometry.redactions = s.redact.resolved(regions, geometry.cropRect, Size{});

    // The values written into the file.
    std::string name = stem(recipe.filename);
    Instant now = std::chrono::system_clock::now();
    std::optional<std::string> title;
    if (s.metadata.writesFields()) {
        std::string newName = s.rename.rename(name, 0, "", std::nullopt, std::nullopt, std::nullopt, now,
                                              context.timeZone, originalFolderName(recipe), context.presetName, "",
                                              context.variables);
        title = s.metadata.write.title(name, newName, QLocale::system().name().toStdString());
    }
    std::optional<Instant> fileDate;
    if (s.metadata.write.date.mode == MetadataDateParams::Mode::fromFile && context.mayReadOriginal)
        if (auto date = pluff::fileDate(recipe.originalURL, s.metadata.write.date.fileDate))
            fileDate = std::chrono::system_clock::time_point(std::chrono::milliseconds(date->toMSecsSinceEpoch()));
    MetadataValues values(title, std::nullopt, now, fileDate, 0, reverseGeocodedPlaceNames(s.metadata.write.location),
                          context.timeZone, s.exportTextValues(now, context.variables, {}));

    analysisSource.reset();
    // Encoded once: decoded as the render plans it.
    Image rendered;
    try {
        rendered = renderProcessedData(recipe.imageData, geometry, s, values.text, true);
    } catch (const Error& error) {
        if (error.kind() == "redactionFailed") throw;
        conversionFailed();
    }
    if (!hasDrawableExtent(rendered)) conversionFailed();
    PropertyDict source = s.metadata.mode() == MetadataMode::removeAll ? PropertyDict() : sourceProperties(recipe);
    PropertyDict metadata =
        preparedMetadata(s.metadata, source, values, hidesContent(geometry.redactions), s.compression.format);
    std::optional<Bytes> bytes = encodeRenderedImage(rendered, s.compression, metadata);
    if (!bytes) conversionFailed();
    return std::move(*bytes);
}

std::optional<PixelSize> orientedPixelSize(ByteView data) {
    try {
        ImageInfo info = Image::probe(data);
        if (info.size.width <= 0 || info.size.height <= 0) return std::nullopt;
        return info.size;
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::string originalDimensionLabel(const PluffRecipe& recipe, bool mayReadOriginal) {
    if (mayReadOriginal) {
        try {
            ImageInfo info = Image::probe(recipe.originalURL);
            if (info.size.width > 0 && info.size.height > 0)
                return RenameParams::dimensionLabel(info.size.width, info.size.height);
        } catch (const Error&) {
        }
    }
    if (auto size = orientedPixelSize(recipe.imageData)) return RenameParams::dimensionLabel(size->width, size->height);
    return {};
}

RecipeOutput renderOutput(const PluffRecipe& recipe, std::int64_t index, const RecipeRenderContext& context) {
    RecipeOutput output;
    output.data = renderRecipe(recipe, context);
    const ProcessParams s = recipe.params.effective();
    std::optional<std::int64_t> width, height;
    if (auto size = orientedPixelSize(output.data)) {
        width = size->width;
        height = size->height;
    }
    std::string extension(fileExtension(s.compression.format));
    std::string newName = s.rename.rename(stem(recipe.filename), index, originalDimensionLabel(recipe, context.mayReadOriginal),
                                          std::nullopt, width, height, context.batchDate, context.timeZone,
                                          originalFolderName(recipe), context.presetName, extension, context.variables);
    output.filename = outputFilename(newName, extension);
    output.type = std::string(typeIdentifier(s.compression.format));
    return output;
}

} // namespace pluff
