/*
 * Turns a recipe into an encoded image file with its name and type. One template serves image data
 * in memory and a range of an open file: it probes the header, runs the analyses the settings
 * need, fixes the geometry, refuses oversized results, then renders, prepares metadata and
 * encodes. A single decode watch spans all of that, so lost image data becomes an error even when
 * encoding succeeds. The renderOutput overloads then find the original's dimension label and pass
 * the bytes to namedOutput, which measures them and builds the file name.
 */
#include "Pluff/Actions/RecipeRendering.h"

#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Encode/RenderSteps.h"
#include "Pluff/Items/FileDates.h"
#include "Pluff/Items/PlaceNames.h"
#include "PluffCore/Analysis/AnalysisImage.h"
#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Crop/SmartCrop.h"
#include "PluffCore/EncoderGlue/GlueFiles.h"
#include "PluffCore/Image/DecodeWatch.h"
#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Naming/OutputNames.h"
#include "PluffCore/Rotate/RotateImage.h"

#include <QLocale>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pluff {

namespace {

[[noreturn]] void conversionFailed() { RecipeDocumentError::raise(RecipeDocumentError::conversionError); }

// A render whose decoder lost data is refused with the decoder's words, whether it failed or not.
void refuseDamaged(const DecodeWatch& decodes) {
    if (auto damaged = decodes.failure()) throw Error("unreadableImage", *damaged);
}
[[noreturn]] void renderFailed(const DecodeWatch& decodes) {
    // Throws the decoder's own message if there is one; otherwise control reaches the general
    // conversion error.
    refuseDamaged(decodes);
    conversionFailed();
}

bool asksForRedactionTargets(const RedactParams& redact) {
    // Decides both whether target detection runs and whether a full-size barcode search may demand
    // a full-size analysis decode.
    return redact.enabled && (redact.findsFaces() || redact.detectCodes || redact.detectNames || redact.detectEmails ||
                              redact.detectCodesText || redact.detectAllText);
}

// Refuses an output the image layer could not hold, or that common decoders would not open,
// before any pixel is rendered.
void checkOutputSize(const ProcessParams& s, PixelSize source, const ImageGeometry& geometry) {
    const Size size = renderedSize(source, geometry, s);
    const std::string because = "Pluff couldn’t process this image: ";
    double pixels = size.width * size.height;
    // Written as a negated comparison so that a product that is not a number is refused too; a
    // plain "greater than" would let it through.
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
    // Yields the last folder alone: "/photos/trip/a.jpg" gives "trip".
    return recipe.originalURL.empty() ? std::string() : recipe.originalURL.parent_path().filename().string();
}

// The metadata of the recipe's own image data (read through a temporary copy, removed again).
PropertyDict sourceProperties(ByteView data) {
    std::filesystem::path copy = Folders::tempFileURL();
    try {
        writeFileAtomically(copy, data);
        PropertyDict properties = readSourceProperties(copy);
        deleteFile(copy);
        return properties;
    } catch (const std::exception&) {
        // A failure to copy or read costs the source metadata but not the render: the copy is
        // removed and an empty dictionary returned.
        deleteFile(copy);
        return {};
    }
}

// The same for image data inside a file: copied in the kernel, never through memory.
PropertyDict sourceProperties(const FileRange& range) {
    const std::filesystem::path copy = Folders::tempFileURL();
    // O_EXCL fails if the name already exists, so another file is never overwritten, and mode 0600
    // limits access to the owner.
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) return {};
    loff_t from = loff_t(range.offset);
    std::uint64_t left = range.length;
    bool copied = true;
    while (left > 0) {
        // The kernel advances `from` and leaves the source descriptor's position alone, while the
        // null argument makes the output's position advance. Each call asks for at most 1 GiB, so
        // a 2.5 GiB range takes at least three.
        const ssize_t n = ::copy_file_range(range.fd, &from, out, nullptr, std::size_t(std::min<std::uint64_t>(left, 1u << 30)), 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means that the source ended before the range did. It counts as failure, so metadata
        // is not read from a partial copy.
        if (n <= 0) {
            copied = false;
            break;
        }
        left -= std::uint64_t(n);
    }
    ::close(out);
    PropertyDict properties;
    try {
        if (copied) properties = readSourceProperties(copy);
    } catch (const std::exception&) {
    }
    deleteFile(copy);
    return properties;
}

// Declared ahead for the two callers below. Source is ByteView or FileRange, and the probing,
// loading, rendering and metadata calls in the body must accept both.
template <class Source>
Bytes renderRecipeImage(const PluffRecipe& recipe, const Source& image, const RecipeRenderContext& context);

} // namespace

Bytes renderRecipe(const PluffRecipe& recipe, const RecipeRenderContext& context) {
    return renderRecipeImage(recipe, ByteView(recipe.imageData), context);
}

Bytes renderRecipe(const OpenedRecipe& opened, const RecipeRenderContext& context) {
    return renderRecipeImage(opened.recipe, imageRange(opened), context);
}

FileRange imageRange(const OpenedRecipe& opened) {
    // The range borrows the descriptor, which OpenedRecipe closes in its destructor, so it must
    // not be used after `opened` is gone.
    return FileRange{opened.fd(), opened.dataOffset, opened.dataLength, opened.recipe.filename};
}

namespace {

template <class Source>
Bytes renderRecipeImage(const PluffRecipe& recipe, const Source& image, const RecipeRenderContext& context) {
    const ProcessParams s = recipe.params.effective();
    // Dereferenced without a check, so the context must carry analysers even if the settings ask
    // for no analysis.
    RecipeAnalysers& analysers = *context.analysers;
    // A decoder that lost data says so, whether the render then failed or not.
    const DecodeWatch decodes;

    // The header: its size plans the render. The pixels are decoded later, as the render plans.
    ImageInfo header;
    try {
        header = Image::probe(image);
    } catch (const Error&) {
        conversionFailed();
    }
    if (header.size.isEmpty()) conversionFailed();
    // The limit on the input is tested from the header alone, before pixels are decoded.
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
            // Without a size request the load is not reduced, which the full-size barcode search
            // depends on. Other analyses make do with the bound.
            if (!(fullSizeBarcodeSearch && asksForRedactionTargets(s.redact))) options.atLeast = PixelSize{bound, bound};
            try {
                analysisSource = Image::load(image, options);
            } catch (const Error& error) {
                // This kind keeps its specific message; other load errors become the decoder's
                // report or the general one.
                if (error.kind() == "imageTooLarge") throw;
                renderFailed(decodes);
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
            // The horizon is sought after the quarter turn, because the straightening angle
            // applies to the turned picture.
            suggestion = analysers.analyzeHorizon(applyRotation(forAnalysis(), geometry.rotation));
        }
    }
    geometry.straighten = s.rotate.straightening(std::nullopt, suggestion);
    auto analysed = [&] { return applyStraighten(applyRotation(forAnalysis(), geometry.rotation), geometry.straighten); };
    // Computed from the full header size, not from the reduced analysis decode, so aspect and crop
    // calculations use the real dimensions.
    const Size analysedSize = turnedSize(header.size, geometry.rotation, geometry.straighten);

    std::optional<CropAnalysis> cropAnalysis;
    if (s.crop.usesSmartPlacement()) cropAnalysis = analysers.analyzeCropSubjects(analysed());
    if (auto aspect = s.crop.aspect(analysedSize))
        geometry.cropRect = SmartCrop::cropRect(analysedSize, *aspect, cropAnalysis, s.crop.placement);
    // Needs the crop rectangle, so it cannot move up; placed here, it spares the redaction
    // analysis and the render when the result would be refused.
    checkOutputSize(s, header.size, geometry);

    std::optional<RedactAnalysis> redactAnalysis;
    if (asksForRedactionTargets(s.redact))
        redactAnalysis = analysers.analyzeRedactionTargets(analysed(), fullSizeBarcodeSearch);
    auto regions = s.redact.regions({}, redactAnalysis, {}, {}, analysedSize);
    // The regions were found on the uncropped picture, so resolving them takes the crop rectangle
    // into account.
    geometry.redactions = s.redact.resolved(regions, geometry.cropRect, Size{});

    // The values written into the file.
    std::string name = stem(recipe.filename);
    // Taken once, so that the title, the metadata values and the text values share the same
    // moment.
    Instant now = std::chrono::system_clock::now();
    std::optional<std::string> title;
    if (s.metadata.writesFields()) {
        // This name merely feeds the title. It is built with index 0 and no dimensions or
        // extension, since the output does not exist yet; namedOutput builds the real file name
        // later.
        std::string newName = s.rename.rename(name, 0, "", std::nullopt, std::nullopt, std::nullopt, now,
                                              context.timeZone, originalFolderName(recipe), context.presetName, "",
                                              context.variables);
        title = s.metadata.write.title(name, newName, QLocale::system().name().toStdString());
    }
    std::optional<Instant> fileDate;
    // The original file is consulted only if the settings want its date and the context permits
    // it; otherwise the date stays empty.
    if (s.metadata.write.date.mode == MetadataDateParams::Mode::fromFile && context.mayReadOriginal)
        if (auto date = pluff::fileDate(recipe.originalURL, s.metadata.write.date.fileDate))
            fileDate = std::chrono::system_clock::time_point(std::chrono::milliseconds(date->toMSecsSinceEpoch()));
    MetadataValues values(title, std::nullopt, now, fileDate, 0, reverseGeocodedPlaceNames(s.metadata.write.location),
                          context.timeZone, s.exportTextValues(now, context.variables, {}));

    // Releases the analysis decode so that it does not occupy memory alongside the render.
    analysisSource.reset();
    // Encoded once: decoded as the render plans it.
    Image rendered;
    try {
        rendered = renderProcessedData(image, geometry, s, values.text, true);
    } catch (const Error& error) {
        // These two kinds keep their own messages; the rest go through renderFailed, which prefers
        // the decoder's report.
        if (error.kind() == "redactionFailed" || error.kind() == "imageTooLarge") throw;
        renderFailed(decodes);
    }
    if (!hasDrawableExtent(rendered)) renderFailed(decodes);
    // When all metadata is to be removed, the temporary copy and its reading are skipped.
    PropertyDict source = s.metadata.mode() == MetadataMode::removeAll ? PropertyDict() : sourceProperties(image);
    PropertyDict metadata =
        preparedMetadata(s.metadata, source, values, hidesContent(geometry.redactions), s.compression.format);
    std::optional<Bytes> bytes = encodeRenderedImage(rendered, s.compression, metadata);
    if (!bytes) renderFailed(decodes);
    // Encoding may succeed on a picture with missing parts, so the watch is consulted once more
    // before the bytes are released.
    refuseDamaged(decodes);
    return std::move(*bytes);
}

} // namespace

std::optional<PixelSize> orientedPixelSize(ByteView data) {
    try {
        ImageInfo info = Image::probe(data);
        if (info.size.width <= 0 || info.size.height <= 0) return std::nullopt;
        return info.size;
    } catch (const Error&) {
        return std::nullopt;
    }
}

namespace {

std::optional<std::string> originalFileDimensionLabel(const PluffRecipe& recipe, bool mayReadOriginal) {
    if (!mayReadOriginal) return std::nullopt;
    try {
        // Probes the file at the original path, which may have vanished or changed; failure just
        // means no label, and the callers fall back to the recipe's own image data.
        ImageInfo info = Image::probe(recipe.originalURL);
        if (info.size.width > 0 && info.size.height > 0)
            return RenameParams::dimensionLabel(info.size.width, info.size.height);
    } catch (const Error&) {
    }
    return std::nullopt;
}

RecipeOutput namedOutput(const PluffRecipe& recipe, Bytes data, const std::string& dimensionLabel, std::int64_t index,
                         const RecipeRenderContext& context);

} // namespace

std::string originalDimensionLabel(const PluffRecipe& recipe, bool mayReadOriginal) {
    if (auto label = originalFileDimensionLabel(recipe, mayReadOriginal)) return *label;
    if (auto size = orientedPixelSize(recipe.imageData)) return RenameParams::dimensionLabel(size->width, size->height);
    return {};
}

RecipeOutput renderOutput(const PluffRecipe& recipe, std::int64_t index, const RecipeRenderContext& context) {
    // Rendering comes first, so a failed render throws before the original is probed for its
    // label.
    Bytes data = renderRecipe(recipe, context);
    return namedOutput(recipe, std::move(data), originalDimensionLabel(recipe, context.mayReadOriginal), index, context);
}

RecipeOutput renderOutput(const OpenedRecipe& opened, std::int64_t index, const RecipeRenderContext& context) {
    Bytes data = renderRecipe(opened, context);
    std::string label = originalFileDimensionLabel(opened.recipe, context.mayReadOriginal).value_or(std::string());
    if (label.empty()) {
        try {
            // opened.recipe has an empty imageData, so the fallback must probe the range in the
            // file instead of calling originalDimensionLabel.
            const ImageInfo info = Image::probe(imageRange(opened));
            if (info.size.width > 0 && info.size.height > 0) label = RenameParams::dimensionLabel(info.size.width, info.size.height);
        } catch (const Error&) {
        }
    }
    return namedOutput(opened.recipe, std::move(data), label, index, context);
}

namespace {

RecipeOutput namedOutput(const PluffRecipe& recipe, Bytes data, const std::string& dimensionLabel, std::int64_t index,
                         const RecipeRenderContext& context) {
    RecipeOutput output;
    output.data = std::move(data);
    const ProcessParams s = recipe.params.effective();
    std::optional<std::int64_t> width, height;
    // Measured from the encoded bytes, so width and height in the name reflect cropping, turning
    // and resizing. If they cannot be read, the rename gets no dimensions.
    if (auto size = orientedPixelSize(output.data)) {
        width = size->width;
        height = size->height;
    }
    std::string extension(fileExtension(s.compression.format));
    // Uses the context's batch date rather than the current time, so outputs rendered with the
    // same context share one date in their names.
    std::string newName = s.rename.rename(stem(recipe.filename), index, dimensionLabel, std::nullopt, width, height,
                                          context.batchDate, context.timeZone, originalFolderName(recipe),
                                          context.presetName, extension, context.variables);
    output.filename = outputFilename(newName, extension);
    output.type = std::string(typeIdentifier(s.compression.format));
    return output;
}

} // namespace

} // namespace pluff
