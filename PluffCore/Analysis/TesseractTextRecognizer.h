#pragma once
// The shipped text recogniser, on Tesseract's LSTM engine with its English model
// ("eng.traineddata" from the tesseract-ocr-eng package). It reads the image's lines with
// automatic page layout, without the dictionary, so codes and names come back as written, and
// keeps a box for every character so a range inside a word can be covered exactly.
//
// Each call makes and drops its own engine, so calls on several threads never share one, and runs
// it on the calling thread alone (OpenMP's parallel regions are switched off for the process).

#include "PluffCore/Analysis/TextRecognizer.h"

namespace pluff::analysis {

class TesseractTextRecognizer final : public TextRecognizer {
public:
    std::vector<TextObservation> recognize(const Image& image) const override;
};

} // namespace pluff::analysis
