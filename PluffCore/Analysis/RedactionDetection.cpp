/*
 * Gathers the barcodes and text of a picture into one list of detections. A size-bounded copy is
 * read first for both; a second barcode pass then goes back to the picture itself, by tiles or on
 * an enlarged copy, and is handed the codes already found so that it adds none overlapping them.
 * Observations are normalised to the whole picture, which lets results of the different passes be
 * compared and joined directly. Text has to be read before the codes are boxed, because a code may
 * take its angle from nearby lines.
 */
#include "PluffCore/Analysis/RedactionDetection.h"

#include "PluffCore/Analysis/TesseractTextRecognizer.h"
#include "PluffCore/Analysis/TextRedactionDetection.h"
#include "PluffCore/Analysis/ZXingBarcodeReader.h"

#include <algorithm>
#include <cmath>

namespace pluff::analysis {

namespace {

// A length of 4000 gives last = 1952 and positions 0, 768, 1536 and 1952; a length of 2048 or less
// gives the single position 0.
std::vector<std::int64_t> tilePositions(std::int64_t length) {
    if (length <= barcodeTileSize) return {0};
    std::vector<std::int64_t> positions;
    const std::int64_t last = length - barcodeTileSize;
    // The strict comparison keeps the end position from being listed twice: for 2816, last is 768,
    // the loop yields 0 alone and the push below adds 768.
    for (std::int64_t p = 0; p < last; p += barcodeTileStep) positions.push_back(p);
    positions.push_back(last);
    return positions;
}

// Compares bounding boxes and ignores payloads, so a code read differently by two passes still
// counts as the same one.
bool overlapsAny(const BarcodeObservation& code, const std::vector<BarcodeObservation>& others) {
    Rect box = code.quad.boundingBox();
    return std::any_of(others.begin(), others.end(),
                       [&](const BarcodeObservation& other) { return box.intersects(other.quad.boundingBox()); });
}

} // namespace

std::vector<Rect> barcodeSearchTiles(std::int64_t width, std::int64_t height) {
    std::vector<Rect> tiles;
    // A side shorter than a tile shrinks the tile to that side, so no tile reaches past the
    // picture.
    const double tileWidth = double(std::min(width, barcodeTileSize));
    const double tileHeight = double(std::min(height, barcodeTileSize));
    for (std::int64_t y : tilePositions(height))
        for (std::int64_t x : tilePositions(width)) tiles.emplace_back(double(x), double(y), tileWidth, tileHeight);
    return tiles;
}

std::vector<BarcodeObservation> searchBarcodesInTiles(const Image& picture, const std::vector<BarcodeObservation>& excluding,
                                                      const BarcodeReader& reader) {
    std::vector<BarcodeObservation> results;
    if (picture.isEmpty()) return results;
    const Size whole = picture.size().size();
    for (const Rect& tile : barcodeSearchTiles(picture.width(), picture.height())) {
        Image part = croppedImage(picture, tile);
        if (part.isEmpty()) continue;
        for (BarcodeObservation code : reader.read(part)) {
            // The reader's points are normalised to the tile, so they go to tile pixels, then
            // picture pixels, then back to fractions. With a 2048-wide tile at x = 768 of a
            // 4000-wide picture, 0.5 becomes (1024 + 768) / 4000 = 0.448.
            code.quad = code.quad.mapped([&](const Point& p) {
                return Point{(p.x * tile.width() + tile.minX()) / whole.width, (p.y * tile.height() + tile.minY()) / whole.height};
            });
            Rect box = code.quad.boundingBox();
            // Neighbouring tiles overlap, so one code can turn up in several; the first sighting
            // is kept. The payload must match too, otherwise distinct codes whose bounding boxes
            // touch would swallow each other.
            bool seen = std::any_of(results.begin(), results.end(), [&](const BarcodeObservation& r) {
                return r.payload == code.payload && box.intersects(r.quad.boundingBox());
            });
            if (seen || overlapsAny(code, excluding)) continue;
            results.push_back(std::move(code));
        }
    }
    return results;
}

std::optional<double> barcodeUpscale(const PixelSize& size) {
    double longer = double(std::max(size.width, size.height));
    // A picture with no extent would divide by zero below.
    if (!(longer > 0)) return std::nullopt;
    // A longer side of 1500 is held to 2, 3000 gives about 1.37, and 3500 gives about 1.17, which
    // is too little to be worth a pass.
    double s = std::min(upscaledBarcodeSide / longer, maximumBarcodeUpscale);
    if (s <= minimumBarcodeUpscale) return std::nullopt;
    return s;
}

std::vector<BarcodeObservation> searchBarcodesUpscaled(const Image& picture, const std::vector<BarcodeObservation>& excluding,
                                                       const BarcodeReader& reader) {
    std::optional<double> s = barcodeUpscale(picture.size());
    if (!s || picture.isEmpty()) return {};
    Image enlarged = scaledImage(picture, *s);
    // Getting the same picture back means nothing was enlarged, so the pass ends without a read.
    if (enlarged.isSame(picture)) return {};
    std::vector<BarcodeObservation> found = reader.read(enlarged);
    // The codes need no conversion: normalised positions are the same on the enlarged copy as on
    // the picture.
    std::erase_if(found, [&](const BarcodeObservation& code) { return overlapsAny(code, excluding); });
    return found;
}

std::optional<double> codeAngleFromNearbyText(const Quad& code, const std::vector<RedactDetection>& texts,
                                              const Size& imageSize) {
    const Rect r = clippedToImage(code.boundingBox());
    // Distances are taken in pixels because normalised units differ in length between the two axes
    // unless the image is square.
    const double reach = std::max(r.width() * imageSize.width, r.height() * imageSize.height);
    const Point centre{r.midX() * imageSize.width, r.midY() * imageSize.height};
    std::vector<double> angles;
    for (const RedactDetection& text : texts) {
        Point c{text.rect.midX() * imageSize.width, text.rect.midY() * imageSize.height};
        if (std::hypot(c.x - centre.x, c.y - centre.y) < reach) angles.push_back(text.angle);
    }
    if (angles.empty()) return std::nullopt;
    std::sort(angles.begin(), angles.end());
    // Takes an angle that a line really has, not an average, so one stray line has little pull.
    // With an even count it is the upper of the middle two: four angles give index 2.
    const double taken = angles[angles.size() / 2];
    const double own = detectionBox(code, imageSize).angle;
    // The text angle refines the code's own and cannot overturn it: 0.05 against 0.10 radians is
    // accepted, 0 against 0.5 is refused.
    if (std::abs(taken - own) < nearbyTextAngleTolerance) return taken;
    return std::nullopt;
}

RedactAnalysis detectRedactions(const Image& picture, bool fullSizeBarcodeSearch) {
    TesseractTextRecognizer text;
    ZXingBarcodeReader barcodes;
    // The detector set holds references, so both locals must live until the inner call has
    // returned.
    return detectRedactions(picture, fullSizeBarcodeSearch, {text, barcodes});
}

RedactAnalysis detectRedactions(const Image& picture, bool fullSizeBarcodeSearch, const RedactionDetectors& detectors) {
    if (picture.isEmpty()) return {{}, 1};
    // Both calls need the same bound, since this size is the pixel space in which boxes and angles
    // of the analysed copy are measured.
    const Size size = analysisSize(picture.size(), redactionBound);
    const Image analysed = analysisImage(picture, redactionBound);
    // Faces would be detected here, first, were RedactParams::supportsFaces on.

    std::vector<BarcodeObservation> codes = detectors.barcodes.read(analysed);
    std::vector<RedactDetection> texts = detectTextRedactions(detectors.text.recognize(analysed), size);

    // Without the full-size search, a large picture takes the enlarging branch, which yields
    // nothing once the longer side passes about 3413 pixels (4096 / 1.2).
    const bool tiled = fullSizeBarcodeSearch && std::max(picture.width(), picture.height()) > barcodeTileSize;
    std::vector<BarcodeObservation> more = tiled ? searchBarcodesInTiles(picture, codes, detectors.barcodes)
                                                 : searchBarcodesUpscaled(picture, codes, detectors.barcodes);
    codes.insert(codes.end(), more.begin(), more.end());

    std::vector<RedactDetection> lines;
    // E-mails, written codes and names repeat the angle of the line they sit on; counting them too
    // would weight the median towards such lines.
    std::copy_if(texts.begin(), texts.end(), std::back_inserter(lines),
                 [](const RedactDetection& d) { return d.kind == RedactDetection::Kind::text; });

    RedactAnalysis analysis;
    for (const BarcodeObservation& code : codes) {
        RedactBox box = detectionBox(code.quad, size, codeAngleFromNearbyText(code.quad, lines, size));
        RedactDetection d;
        d.kind = RedactDetection::Kind::code;
        d.rect = box.rect;
        d.angle = box.angle;
        analysis.detections.push_back(d);
    }
    analysis.detections.insert(analysis.detections.end(), texts.begin(), texts.end());
    // This also removes whole-line detections with empty rectangles, which detectTextRedactions
    // passes on unchecked.
    std::erase_if(analysis.detections, [](const RedactDetection& d) { return d.rect.isEmpty(); });
    analysis.aspect = size.width / std::max(1.0, size.height);
    return analysis;
}

} // namespace pluff::analysis
