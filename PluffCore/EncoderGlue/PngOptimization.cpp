/*
 * Treats an encoded PNG with the chosen algorithm and keeps the result only after decoding it
 * again, falling back to the input bytes otherwise. optimizedPNG asks the in-memory route first
 * and, when that gives nothing, runs writePNGData between two files in a temporary folder.
 * writePNGData also serves callers that want a file, and shares treatInMemory with the other
 * route. The sRGB tag goes on last, after any metadata copy or recompression.
 */
#include "PluffCore/EncoderGlue/PngOptimization.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/EncoderGlue/GlueFiles.h"
#include "PluffCore/EncoderGlue/OxipngEncoder.h"
#include "PluffCore/EncoderGlue/PngOptimizer.h"
#include "PluffCore/EncoderGlue/PngQuantEncoder.h"

#include <cstdlib>
#include <unistd.h>

namespace pluff {

namespace {

// Writes only once the optimiser reports ok, so an invalid, cancelled or failed run leaves `to` as
// it was. Exceptions from reading, optimising or writing become false.
bool optimizeFile(const std::filesystem::path& from, const std::filesystem::path& to, const pngopt::Options& options) {
    try {
        const Bytes input = readWholeFile(from);
        pngopt::Result result = pngopt::optimize(input, options);
        if (result.status != pngopt::Status::ok) return false;
        writeFileAtomically(to, result.png);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether a treatment's output may stand in for the input.
bool usable(ByteView input, ByteView output, bool lossless) {
    // The output must decode in both modes. The lossless mode then holds two decoded images at
    // once, and also fails when the input itself does not decode, which keeps the input.
    auto treated = pngopt::decodePixels(output);
    if (!treated) return false;
    if (!lossless) return true;
    auto original = pngopt::decodePixels(input);
    return original && pngopt::samePixels(*original, *treated);
}

// Bytes that cannot be tagged come back unchanged, so tagging never loses a picture.
Bytes tagged(Bytes bytes) {
    if (auto t = EncodedImageIO::taggingPNGAsSRGB(bytes)) return std::move(*t);
    return bytes;
}

// Steps shared by both routes for the two in-memory treatments.
Bytes treatInMemory(ByteView png, CompressionAlgorithm algorithm) {
    const Bytes input(png.begin(), png.end());
    if (algorithm == CompressionAlgorithm::pngquant) {
        auto quantized = PngQuantEncoder::encodePNGData(png);
        if (!quantized) return input;
        // The copy takes metadata chunks only, so the source's colour chunks do not come along to
        // contradict the sRGB tag added next.
        Bytes withMetadata = EncodedImageIO::copyingPNGMetadata(png, *quantized);
        Bytes result = tagged(std::move(withMetadata));
        // Checked after tagging, so the bytes tested are the very bytes returned. Quantising may
        // change pixels, so only decodability is asked for.
        return usable(png, result, false) ? result : input;
    }
    Bytes result = tagged(OxipngEncoder::optimizePNGData(png));
    return usable(png, result, true) ? result : input;
}

// A private folder (0700, from mkdtemp) holding the two files of the file route; removed with
// everything in it when the object goes.
struct TemporaryFolder {
    explicit TemporaryFolder(const std::filesystem::path& parent) {
        // mkdtemp overwrites the six X characters in place, which is why the pattern is a mutable
        // string. If it fails, the constructor throws and the destructor does not run, so there is
        // nothing to remove.
        std::string pattern = (parent / "Pluff-png-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw Error("fileWriteFailed", "A temporary folder couldn\u2019t be created.");
        path = pattern;
    }
    ~TemporaryFolder() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // A copy would remove the folder while the other object still used it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::filesystem::path path;
};

} // namespace

bool PKCrush::pluffFileAtPath(const std::filesystem::path& from, const std::filesystem::path& to) {
    // presetOptions caps the level at 6, so 255 means every filter strategy, final level 12, and
    // up to 15 zopfli rounds on two candidates.
    return optimizeFile(from, to, pngopt::presetOptions(255));
}

bool PKZopfli::pluffFileAtPath(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The default optimiser's own choices (format, reductions, filters), with zopfli for the
    // stream where it comes out smaller: never larger than the default's result. (Keeping the
    // input's colour type and fewer filters made it larger than the default on most pictures.)
    pngopt::Options options = pngopt::presetOptions(OxipngEncoder::defaultPreset());
    const pngopt::Options strongest = pngopt::presetOptions(255);
    // Takes the strongest preset's 15 rounds, an upper limit that zopfliRounds lowers for large
    // images. One candidate, not two, keeps zopfli to the format that won the filter trials.
    options.zopfliIterations = strongest.zopfliIterations;
    options.zopfliCandidates = 1;
    return optimizeFile(from, to, options);
}

std::optional<Bytes> optimizedPNGData(ByteView png, CompressionAlgorithm algorithm) {
    switch (algorithm) {
    case CompressionAlgorithm::none: return Bytes(png.begin(), png.end());
    case CompressionAlgorithm::crush:
    // Nothing here is not a failure: it sends optimizedPNG to the file route.
    case CompressionAlgorithm::zopfli: return std::nullopt;
    case CompressionAlgorithm::pngquant:
    case CompressionAlgorithm::oxipng: return treatInMemory(png, algorithm);
    }
    return std::nullopt;
}

void writePNGData(ByteView png, CompressionAlgorithm algorithm, const std::filesystem::path& from,
                  const std::filesystem::path& to, const PngRecompressors& recompressors) {
    if (algorithm == CompressionAlgorithm::none) {
        writeFileAtomically(to, png);
        return;
    }
    if (algorithm == CompressionAlgorithm::pngquant || algorithm == CompressionAlgorithm::oxipng) {
        writeFileAtomically(to, treatInMemory(png, algorithm));
        return;
    }
    // The other algorithms have returned by now, so not crush means zopfli from here on.
    const bool crush = algorithm == CompressionAlgorithm::crush;
    const PngFileRecompressor& run = crush ? recompressors.crush : recompressors.zopfli;
    bool answer = false;
    try {
        // An empty function counts as a recompressor that answered false.
        answer = run ? run(from, to) : false;
    } catch (const std::exception&) {
        answer = false;
    }
    std::error_code error;
    // Crush needs a true answer and a file; for zopfli a regular file at `to` is enough, and the
    // pixel check below decides whether it is kept.
    const bool good = (!crush || answer) && std::filesystem::is_regular_file(to, error);
    if (!good) writeFileAtomically(to, png);
    if (!std::filesystem::is_regular_file(to, error))
        throw Error("fileWriteUnknown", "The file \u201C" + to.filename().string() + "\u201D couldn\u2019t be saved.");
    const Bytes written = readWholeFile(to);
    // A recompressed file that does not decode to the same pixels is replaced by the input.
    Bytes result = good && !usable(png, written, true) ? Bytes(png.begin(), png.end()) : written;
    Bytes taggedResult = tagged(result);
    // Compared with what is on disk, not with `result`, so a fallback to the input is written even
    // when tagging changed nothing. Equal bytes save a second write.
    if (taggedResult != written) writeFileAtomically(to, taggedResult);
}

std::optional<Bytes> optimizedPNG(ByteView png, CompressionAlgorithm algorithm, const std::filesystem::path& temporaryFolder,
                                  const PngRecompressors& recompressors) {
    if (auto bytes = optimizedPNGData(png, algorithm)) return bytes;
    try {
        // Declared inside the try block so that the folder goes on success and on exceptions
        // alike; the returned bytes are read before it is removed. Being new, it holds no earlier
        // output.png that could pass for a result.
        TemporaryFolder folder(temporaryFolder);
        const std::filesystem::path input = folder.path / "input.png";
        const std::filesystem::path output = folder.path / "output.png";
        writeFileAtomically(input, png);
        writePNGData(png, algorithm, input, output, recompressors);
        return readWholeFile(output);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace pluff
