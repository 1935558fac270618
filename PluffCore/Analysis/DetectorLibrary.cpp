/*
 * Opens the detector module when it is first needed and passes the public detector calls on to its
 * table of function pointers. `coreLibraryFolder` tells where to look, `loadDetectorModule` opens
 * and checks the file, and `detectorEntryPoints` keeps the outcome for the whole process. The
 * factories go through `requiredEntryPoints`, which turns a null table into an exception, whereas
 * the text and barcode calls test for null themselves and return an empty list.
 */
#include "PluffCore/Analysis/DetectorLibrary.h"

#include "PluffCore/Analysis/TesseractTextRecognizer.h"
#include "PluffCore/Analysis/ZXingBarcodeReader.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Analysis/Detectors.h"

#include <dlfcn.h>

namespace pluff::analysis {

namespace {

// An address inside libPluffCore.so for dladdr: internal, so it can never resolve to a copy in
// the program.
void anchor() {}

// `dlerror` clears its message as it returns it, so it has to be called once, right after the
// loader call that failed.
std::string loaderError(const char* fallback) {
    const char* text = dlerror();
    return text ? text : fallback;
}

const DetectorEntryPoints& requiredEntryPoints() {
    const DetectorEntryPoints* entryPoints = detectorEntryPoints();
    if (!entryPoints) throw Error("analysisModelMissing", "The image analysis module could not be loaded.");
    return *entryPoints;
}

} // namespace

DetectorModule loadDetectorModule(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / detectorModuleFileName;
    // RTLD_LOCAL: the module's libraries resolve none of the program's symbols.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW binds the functions while opening, so a symbol that cannot be resolved fails here
    // with a reason and not in the middle of a detector call.
    if (!handle) return {nullptr, loaderError("the module was not found")};
    using Table = const DetectorEntryPoints* (*)();
    auto table = reinterpret_cast<Table>(dlsym(handle, detectorEntryPointsSymbol));
    if (!table) return {nullptr, file.string() + ": " + loaderError("no table of entry points")};
    const DetectorEntryPoints* entryPoints = table();
    // Checked before any function pointer is read: an entry added or removed on one side changes
    // the size, and later entries would then be looked up in the wrong place.
    if (!entryPoints || entryPoints->size != sizeof(DetectorEntryPoints))
        return {nullptr, file.string() + ": the module belongs to another build"};
    return {entryPoints, {}};
}

std::filesystem::path coreLibraryFolder() {
    Dl_info info{};
    // `dladdr` returns zero on failure, unlike most C calls; a missing or empty file name also
    // counts as unknown.
    if (!dladdr(reinterpret_cast<void*>(&anchor), &info) || !info.dli_fname || !*info.dli_fname) return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

const DetectorEntryPoints* detectorEntryPoints() {
    // The initialiser runs once, and threads arriving meanwhile wait for it. A failure is kept
    // too: null is not retried, and so the error is logged a single time.
    static const DetectorEntryPoints* const loaded = [] {
        const DetectorModule module = loadDetectorModule(coreLibraryFolder());
        if (!module.entryPoints)
            logs::app().error("Image analysis is unavailable: its module could not be loaded (" + module.error + ").");
        return module.entryPoints;
    }();
    return loaded;
}

std::unique_ptr<FaceDetector> makeHaarFaceDetector() { return requiredEntryPoints().haarFaceDetector(); }
std::unique_ptr<PersonDetector> makeHogPersonDetector() { return requiredEntryPoints().hogPersonDetector(); }
std::unique_ptr<SaliencyDetector> makeAttentionSaliencyDetector() {
    return requiredEntryPoints().attentionSaliencyDetector();
}
std::unique_ptr<SaliencyDetector> makeObjectnessSaliencyDetector() {
    return requiredEntryPoints().objectnessSaliencyDetector();
}
std::unique_ptr<HorizonDetector> makeHoughHorizonDetector() { return requiredEntryPoints().houghHorizonDetector(); }

std::vector<TextObservation> TesseractTextRecognizer::recognize(const Image& image) const {
    // To the caller, an unavailable module looks the same as an image without text.
    const DetectorEntryPoints* entryPoints = detectorEntryPoints();
    return entryPoints ? entryPoints->recognizeText(image) : std::vector<TextObservation>{};
}

std::vector<BarcodeObservation> ZXingBarcodeReader::read(const Image& image) const {
    const DetectorEntryPoints* entryPoints = detectorEntryPoints();
    return entryPoints ? entryPoints->readBarcodes(image) : std::vector<BarcodeObservation>{};
}

} // namespace pluff::analysis
