#pragma once
// Inside libPluffDetectors.so: the implementations behind the module's table of entry points
// (DetectorLibrary.h), each as its public counterpart describes it. Only the module includes this.

#include "PluffCore/Analysis/DetectorLibrary.h"
#include "PluffCore/Analysis/Detectors.h"

namespace pluff::analysis::backend {

std::unique_ptr<FaceDetector> haarFaceDetector();
std::unique_ptr<PersonDetector> hogPersonDetector();
std::unique_ptr<SaliencyDetector> attentionSaliencyDetector();
std::unique_ptr<SaliencyDetector> objectnessSaliencyDetector();
std::unique_ptr<HorizonDetector> houghHorizonDetector();
std::vector<TextObservation> recognizeText(const Image& image);
std::vector<BarcodeObservation> readBarcodes(const Image& image);
GreyPixels areaScaledGrey(const GreyPixels& grey, int width, int height);
GreyPixels quarterTurnedGrey(const GreyPixels& grey, int quarters);

} // namespace pluff::analysis::backend
