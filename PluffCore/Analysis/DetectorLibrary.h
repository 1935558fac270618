#pragma once
// The analysis code that runs on OpenCV, Tesseract and ZXing is built as a module of its own,
// libPluffDetectors.so, which sits beside libPluffCore.so and is loaded on the first call that
// needs it: a process that analyses nothing never loads those libraries (most of the dynamic
// loading a process would otherwise do before main).
//
// The public entry points stay where they are declared (the detector factories of Detectors.h,
// TesseractTextRecognizer, ZXingBarcodeReader, scaledGrey and turnedGrey); PluffCore defines
// them and forwards to the module's table of entry points. When the module cannot be loaded, one
// error is logged per process and each entry point fails as it fails without its model: the
// factories throw pluff::Error ("analysisModelMissing"), the recogniser and the reader find
// nothing, the grey conversions give the empty value.
//
// The module is loaded once per process and never unloaded. Safe on any thread.

#include "PluffCore/Analysis/AnalysisImage.h"
#include "PluffCore/Analysis/BarcodeReader.h"
#include "PluffCore/Analysis/TextRecognizer.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pluff::analysis {

class FaceDetector;
class PersonDetector;
class SaliencyDetector;
class HorizonDetector;

// What the module exports, through one function of C linkage (`detectorEntryPointsSymbol`)
// that returns a pointer to its table.
struct DetectorEntryPoints {
    // The table's size as the module was built: a module of another build is refused.
    std::size_t size = sizeof(DetectorEntryPoints);
    std::unique_ptr<FaceDetector> (*haarFaceDetector)();
    std::unique_ptr<PersonDetector> (*hogPersonDetector)();
    std::unique_ptr<SaliencyDetector> (*attentionSaliencyDetector)();
    std::unique_ptr<SaliencyDetector> (*objectnessSaliencyDetector)();
    std::unique_ptr<HorizonDetector> (*houghHorizonDetector)();
    std::vector<TextObservation> (*recognizeText)(const Image& image);
    std::vector<BarcodeObservation> (*readBarcodes)(const Image& image);
    // The plane scaled to exactly width × height by area averaging; the empty value on failure.
    GreyPixels (*areaScaledGrey)(const GreyPixels& grey, int width, int height);
    // The plane turned clockwise by 1, 2 or 3 quarter turns; the empty value on failure.
    GreyPixels (*quarterTurnedGrey)(const GreyPixels& grey, int quarters);
};

inline constexpr const char* detectorModuleFileName = "libPluffDetectors.so";
inline constexpr const char* detectorEntryPointsSymbol = "pluffDetectorEntryPoints";

// A module as loaded: its table, or null and the loader's reason.
struct DetectorModule {
    const DetectorEntryPoints* entryPoints = nullptr;
    std::string error;
};

// Loads the module from `folder` and looks up its table. Never throws; a module once loaded stays.
DetectorModule loadDetectorModule(const std::filesystem::path& folder);

// The folder libPluffCore.so itself was loaded from (empty when it cannot be told).
std::filesystem::path coreLibraryFolder();

// The module beside libPluffCore.so, loaded on the first call; null when it cannot be loaded.
const DetectorEntryPoints* detectorEntryPoints();

} // namespace pluff::analysis
