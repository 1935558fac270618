// The shipped detectors on real renders: a QR code drawn with ZXing's writer, text drawn by
// libvips. Kept few: text recognition is the slowest thing the analysis does.

#include "PluffCore/Analysis/RedactionDetection.h"
#include "PluffCore/Analysis/TesseractTextRecognizer.h"

#include "tests/Support/TestSupport.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace pluff;
using namespace pluff::analysis;
using Kind = RedactDetection::Kind;

namespace {

Image rgbFromGrey(const vips::VImage& grey) {
    initImageLayer();
    vips::VImage g = grey.cast(VIPS_FORMAT_UCHAR);
    // Braces alone would pick bandjoin's one-image form and make a grey picture with alpha.
    const std::vector<vips::VImage> more{g, g};
    const vips::VImage rgb = g.bandjoin(more);
    return Image(rgb.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
}

std::vector<RedactDetection> ofKind(const RedactAnalysis& analysis, Kind kind) {
    std::vector<RedactDetection> out;
    std::copy_if(analysis.detections.begin(), analysis.detections.end(), std::back_inserter(out),
                 [&](const RedactDetection& d) { return d.kind == kind; });
    return out;
}

void saveForInspection(const Image& image, const char* name) {
    try {
        image.vips().write_to_file((pluff::test::outputDir() / name).c_str());
    } catch (const vips::VError&) {
    }
}

TEST(RealRender, QrCodeOnAPhotoSizedCanvasIsOneDetection) {
    constexpr int width = 5000, height = 3000, x0 = 2400, y0 = 900, side = 200;
    ZXing::BitMatrix bits = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                .setMargin(16)
                                .encode(std::string("https://example.com/ticket/4821-7730"), side, side);
    ZXing::Matrix<std::uint8_t> modules = ZXing::ToMatrix<std::uint8_t>(bits);
    vips::VImage code = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(modules.data()), modules.size(),
                                                      modules.width(), modules.height(), 1, VIPS_FORMAT_UCHAR);
    // A soft left-to-right gradient, like an evenly lit wall, with the code on it.
    initImageLayer();
    vips::VImage canvas = vips::VImage::xyz(width, height).extract_band(0).linear(60.0 / width, 150.0);
    Image picture = rgbFromGrey(canvas.cast(VIPS_FORMAT_UCHAR).insert(code.copy_memory(), x0, y0));

    // Six full-resolution tiles hold the whole code; it is still one detection.
    RedactAnalysis analysis = detectRedactions(picture, true);
    auto codes = ofKind(analysis, Kind::code);
    ASSERT_EQ(codes.size(), 1u);
    const Rect& r = codes[0].rect;
    const double tolerance = 0.01;
    EXPECT_NEAR(r.minX(), (x0 + 16.0) / width, tolerance);
    EXPECT_NEAR(r.maxX(), (x0 + side - 16.0) / width, tolerance);
    EXPECT_NEAR(r.minY(), (y0 + 16.0) / height, tolerance);
    EXPECT_NEAR(r.maxY(), (y0 + side - 16.0) / height, tolerance);
    if (HasFailure()) saveForInspection(picture, "qr.png");
}

// The columns where ink starts and stops: the address starts after the widest gap.
struct InkSpan {
    int mailEnd = 0;
    int addressStart = 0;
    int addressEnd = 0;
};

InkSpan inkSpan(const vips::VImage& ink) {
    std::vector<bool> inked(std::size_t(ink.width()), false);
    std::size_t bytes = 0;
    auto* p = static_cast<std::uint8_t*>(ink.write_to_memory(&bytes));
    for (int y = 0; y < ink.height(); ++y)
        for (int x = 0; x < ink.width(); ++x)
            if (p[std::size_t(y) * std::size_t(ink.width()) + std::size_t(x)] > 64) inked[std::size_t(x)] = true;
    g_free(p);
    int last = -1, gapStart = 0, bestGap = 0, gapFrom = 0;
    for (int x = 0; x < ink.width(); ++x) {
        if (!inked[std::size_t(x)]) continue;
        if (last >= 0 && x - last - 1 > bestGap) {
            bestGap = x - last - 1;
            gapFrom = last;
            gapStart = x;
        }
        last = x;
    }
    return {gapFrom, gapStart, last};
}

TEST(RealRender, MailLineGivesOneLineAndOneAddressBox) {
    initImageLayer();
    vips::VImage text = vips::VImage::text("Mail a.b@example.com", vips::VImage::option()->set("font", "DejaVu Sans 40"));
    vips::VImage ink = vips::VImage::black(1000, 240).insert(text, 60, 90).cast(VIPS_FORMAT_UCHAR).copy_memory();
    InkSpan span = inkSpan(ink);
    ASSERT_GT(span.addressStart - span.mailEnd, 8) << "the space between the words should be the widest gap";
    Image picture = rgbFromGrey(ink.linear(-1.0, 255.0));

    RedactAnalysis analysis = detectRedactions(picture, false);
    auto lines = ofKind(analysis, Kind::text);
    auto emails = ofKind(analysis, Kind::email);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(emails.size(), 1u);
    EXPECT_TRUE(ofKind(analysis, Kind::writtenCode).empty());
    EXPECT_TRUE(ofKind(analysis, Kind::name).empty());
    // The address's box covers the address and nothing of "Mail".
    const double minX = emails[0].rect.minX() * 1000;
    const double maxX = emails[0].rect.maxX() * 1000;
    EXPECT_GT(minX, span.mailEnd + 1.0);
    EXPECT_LE(minX, span.addressStart + 1.0);
    EXPECT_GE(maxX, span.addressEnd - 1.0);
    EXPECT_LE(maxX, span.addressEnd + 8.0);
    EXPECT_LE(lines[0].rect.minX() * 1000, 61.0);
    if (HasFailure()) saveForInspection(picture, "mail.png");
}

// regression: with a drawing beside a line of text, the recogniser read parts of the drawing as
// words of the line, and the line's box (what "All text" blacks out) reached over the drawing.
TEST(RealRender, ALineBesideADrawingCoversOnlyItsText) {
    initImageLayer();
    constexpr int width = 1400, height = 400, textLeft = 420;
    for (const std::string sentence : {"Meeting notes for Tuesday", "Invoice 2041 paid in full"}) {
        SCOPED_TRACE(sentence);
        vips::VImage text = vips::VImage::text(sentence.c_str(), vips::VImage::option()->set("font", "DejaVu Sans 28"));
        vips::VImage ink = vips::VImage::black(width, height).insert(text, textLeft, 180);
        const std::vector<double> white{255};
        for (int i = 0; i < 12; ++i) ink.draw_line(white, 60 + i * 25, 160 + (i % 3) * 20, 80 + i * 25, 230 - (i % 2) * 30);
        ink.draw_circle(white, 200, 200, 60);
        Image picture = rgbFromGrey(ink.cast(VIPS_FORMAT_UCHAR).copy_memory().linear(-1.0, 255.0));

        RedactAnalysis analysis = detectRedactions(picture, false);
        auto lines = ofKind(analysis, Kind::text);
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const RedactDetection& d) { return d.rect.maxX() * width > 700; });
        ASSERT_NE(line, lines.end());
        EXPECT_GE(line->rect.minX() * width, textLeft - 4.0) << "the box starts where the text does";
        EXPECT_LE(line->rect.minX() * width, textLeft + 4.0);
        if (HasFailure()) saveForInspection(picture, ("drawing-" + sentence.substr(0, 4) + ".png").c_str());
    }
}

} // namespace
