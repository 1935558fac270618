// The text recogniser of TesseractTextRecognizer.h, in libPluffDetectors.so (see DetectorLibrary.h).

#include "PluffCore/Analysis/DetectorBackend.h"

#include "PluffCore/Base/Log.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace pluff::analysis {

namespace {

// Init-time settings: no dictionaries (they "correct" codes and names into words).
const std::vector<std::string> initNames{"load_system_dawg", "load_freq_dawg"};
const std::vector<std::string> initValues{"0", "0"};

std::unique_ptr<tesseract::TessBaseAPI> startEngine() {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &initNames, &initValues, false) != 0) {
        static std::once_flag once;
        std::call_once(once, [] {
            logs::app().error("Text recognition is unavailable: the English model of Tesseract could not be loaded.");
        });
        return nullptr;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetVariable("debug_file", "/dev/null");
    // Our images carry no resolution; this keeps Tesseract from guessing one and saying so.
    api->SetVariable("user_defined_dpi", "300");
    return api;
}

struct Text {
    std::unique_ptr<char[]> chars;
    explicit Text(char* c) : chars(c) {}
    const char* get() const { return chars ? chars.get() : ""; }
};

} // namespace

namespace backend {

std::vector<TextObservation> recognizeText(const Image& image) {
    GreyPixels grey = greyPixels(image);
    if (grey.isEmpty() || grey.size.width > INT32_MAX || grey.size.height > INT32_MAX) return {};
    auto api = startEngine();
    if (!api) return {};
    // Tesseract's recogniser asks OpenMP for a team of threads at every step of a line. PluffCore
    // starts no threads of its own (the engine decides how many files run at once), and on a busy
    // machine those teams wait on each other a thousand times over: run every region on the
    // calling thread.
    omp_set_max_active_levels(0);
    const int width = int(grey.size.width);
    const int height = int(grey.size.height);
    api->SetImage(grey.samples.data(), width, height, 1, width);
    if (api->Recognize(nullptr) != 0) return {};
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (!it) return {};

    const Size size{double(width), double(height)};
    auto normalised = [&](int left, int top, int right, int bottom) {
        return Quad::of(Rect(left / size.width, top / size.height, (right - left) / size.width, (bottom - top) / size.height));
    };

    // Each line's words, its confidence and the turn of its baseline.
    struct Line {
        std::vector<RecognizedWord> words;
        double confidence = 0;
        double angle = 0;
    };
    std::vector<Line> lines;
    constexpr auto symbol = tesseract::RIL_SYMBOL;
    do {
        if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            Line line;
            line.confidence = it->Confidence(tesseract::RIL_TEXTLINE) / 100.0;
            int x1, y1, x2, y2;
            bool hasBaseline = it->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2) && x2 != x1;
            line.angle = hasBaseline ? std::atan2(double(y2 - y1), double(x2 - x1)) : 0.0;
            lines.push_back(std::move(line));
        }
        std::vector<RecognizedWord>& words = lines.back().words;
        if (words.empty() || it->IsAtBeginningOf(tesseract::RIL_WORD))
            words.push_back(RecognizedWord{"", it->Confidence(tesseract::RIL_WORD) / 100.0, {}});
        if (it->Empty(symbol)) continue;
        Text text(it->GetUTF8Text(symbol));
        int left, top, right, bottom;
        // A blank "character" is no glyph (the edges of a drawing come back as such).
        if (std::strspn(text.get(), " \t\n") == std::strlen(text.get())) continue;
        if (!it->BoundingBox(symbol, &left, &top, &right, &bottom)) continue;
        RecognizedWord& word = words.back();
        TextRange range{word.text.size(), word.text.size() + std::strlen(text.get())};
        word.text += text.get();
        word.characters.push_back({range, normalised(left, top, right, bottom)});
    } while (it->Next(symbol));

    std::vector<TextObservation> found;
    for (const Line& line : lines)
        if (auto observation = lineFromWords(line.words, line.confidence, line.angle, size))
            found.push_back(std::move(*observation));
    return found;
}

} // namespace backend

} // namespace pluff::analysis
