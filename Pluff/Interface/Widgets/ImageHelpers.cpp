#include "Pluff/Interface/Widgets/ImageHelpers.h"

#include "Pluff/Preview/SampleImage.h"
#include "PluffCore/Rotate/RotateParams.h"
#include "PluffCore/Rotate/Straighten.h"

#include <QColorSpace>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace pluff {

namespace {

constexpr int bandRows = 64; // see drawImageInBands()

// Draws the image turned by `degrees` about the centre of an output of the given size.
QImage turned(const QImage& image, QSize output, double degrees) {
    if (output.isEmpty()) return image;
    QImage result(output, QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull()) return image;
    result.fill(Qt::transparent);
    const QColorSpace space = image.colorSpace();
    // Every colour space Qt describes is an RGB one; a grey or indexed image has none.
    const QImage::Format format = image.format();
    const bool greyOrIndexed = format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16 ||
                               format == QImage::Format_Indexed8 || format == QImage::Format_Mono ||
                               format == QImage::Format_MonoLSB || format == QImage::Format_Alpha8;
    result.setColorSpace(space.isValid() && !greyOrIndexed ? space : QColorSpace(QColorSpace::SRgb));
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(output.width() / 2.0, output.height() / 2.0);
    painter.rotate(degrees);
    painter.drawImage(QPointF(-image.width() / 2.0, -image.height() / 2.0), image);
    painter.end();
    return result;
}

} // namespace

QImage rotated(const QImage& image, int degrees) {
    const int turn = RotateParams::normalized(degrees);
    if (turn == 0 || image.isNull()) return image;
    const QSize output = (turn == 90 || turn == 270) ? image.size().transposed() : image.size();
    return turned(image, output, turn);
}

QImage straightened(const QImage& image, double degrees) {
    if (!std::isfinite(degrees) || image.isNull()) return image;
    const double angle = std::round(std::clamp(degrees, -45.0, 45.0) * 10) / 10;
    if (angle == 0) return image;
    const Size frame = Straighten::frameSize(Size{double(image.width()), double(image.height())}, angle);
    return turned(image, QSize(int(frame.width), int(frame.height)), angle);
}

QImage filterPreviewPlaceholderImage() {
    static const QImage placeholder = [] {
        const Image& sample = sampleImage();
        PixelBuffer pixels = sample.rgba8();
        QImage image(pixels.bytes.data(), int(pixels.size.width), int(pixels.size.height), int(pixels.stride),
                     QImage::Format_RGBA8888);
        QImage copy = image.copy();
        copy.setColorSpace(QColorSpace(QColorSpace::SRgb));
        return copy;
    }();
    return placeholder;
}

QImage toQImage(const Image& image) {
    PixelBuffer pixels = image.rgba8();
    if (pixels.size.isEmpty()) return {};
    // The image takes the exported pixels over rather than copying them: a 24-megapixel picture
    // would otherwise be held twice while it is handed on.
    auto* bytes = new std::vector<std::uint8_t>(std::move(pixels.bytes));
    return QImage(
        bytes->data(), int(pixels.size.width), int(pixels.size.height), int(pixels.stride), QImage::Format_RGBA8888,
        [](void* owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, bytes);
}

QImage clockSymbolImage() {
    static const QImage clock = [] {
        QImage image(512, 512, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(256, 256);
        painter.setPen(QPen(Qt::black, 34));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 220, 220);
        painter.setPen(QPen(Qt::black, 34, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre, QPointF(256, 110));   // minute hand at twelve
        painter.drawLine(centre, QPointF(362, 300));   // hour hand past four
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(centre, 24, 24);
        return image;
    }();
    return clock;
}

std::optional<QImage> makeImage(const QByteArray& rgba, long long width, long long height) {
    if (width < 1 || height < 1) return std::nullopt;
    constexpr long long limit = std::numeric_limits<int>::max();
    if (width > limit / 4 || height > limit / (width * 4)) return std::nullopt;
    const long long rowBytes = width * 4;
    if (rgba.size() < rowBytes * height) return std::nullopt;
    QImage view(reinterpret_cast<const uchar*>(rgba.constData()), int(width), int(height), int(rowBytes),
                QImage::Format_RGBX8888);
    QImage image = view.copy();
    if (image.isNull()) return std::nullopt;
    // The padding byte is whatever the pixels held; the format wants it at 255.
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (long long x = 0; x < width; ++x) row[x * 4 + 3] = 0xff;
    }
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

namespace {

// One box pass along rows (or columns) of premultiplied ARGB32, window 2r + 1, edges transparent.
void boxPass(QImage& image, int r, bool alongRows) {
    const int lines = alongRows ? image.height() : image.width();
    const int length = alongRows ? image.width() : image.height();
    std::vector<quint32> source(static_cast<size_t>(length));
    // The pixels once: scanLine() checks for a shared copy on every call.
    auto* bits = reinterpret_cast<quint32*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> quint32& { return alongRows ? bits[line * stride + i] : bits[i * stride + line]; };
        for (int i = 0; i < length; ++i) source[size_t(i)] = pixel(i);
        int sums[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length) return;
            const quint32 v = source[size_t(i)];
            for (int c = 0; c < 4; ++c) sums[c] += sign * int((v >> (8 * c)) & 0xFF);
        };
        for (int i = -r; i <= r; ++i) add(i, 1);
        const int window = 2 * r + 1;
        for (int i = 0; i < length; ++i) {
            quint32 out = 0;
            for (int c = 0; c < 4; ++c) out |= quint32((sums[c] + window / 2) / window) << (8 * c);
            pixel(i) = out;
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}

} // namespace

QImage blurredImage(const QImage& image, double radius) {
    if (!(radius >= 0.1) || image.isNull()) return image;
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Box widths whose three passes give a standard deviation of `radius`.
    const double ideal = std::sqrt(12 * radius * radius / 3 + 1);
    const int r = std::max(1, int(std::lround((ideal - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(result, r, true);
        boxPass(result, r, false);
    }
    return result;
}

QRect alphaBounds(const QImage& image, int alpha) {
    if (image.isNull()) return {};
    const QImage pixels = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied) : image;
    if (!pixels.hasAlphaChannel()) return alpha < 255 ? image.rect() : QRect();
    int left = pixels.width(), right = -1, top = pixels.height(), bottom = -1;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < pixels.width(); ++x)
            if (qAlpha(row[x]) > alpha) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

void drawImageFilling(QPainter& painter, const QImage& image, const QRectF& square) {
    if (image.isNull()) return;
    const double scale =
        std::max(square.width() / std::max(1, image.width()), square.height() / std::max(1, image.height()));
    const QSizeF size(image.width() * scale, image.height() * scale);
    painter.drawImage(QRectF(square.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
}

void drawImageInBands(QPainter& painter, const QPointF& at, const QImage& image) {
    if (image.isNull()) return;
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const auto restoreHint = qScopeGuard([&] { painter.setRenderHint(QPainter::Antialiasing, antialiased); });
    const QRectF logical(at, image.deviceIndependentSize());
    // The picture's bounds without the painter's transform, where the bands are cut.
    const QRectF bounds = painter.worldTransform().mapRect(logical);
    const qreal ratio = painter.device()->devicePixelRatioF();
    const qreal bandHeight = bandRows / ratio;
    if (bounds.height() <= bandHeight) {
        painter.drawImage(at, image);
        return;
    }
    const QTransform world = painter.worldTransform();
    for (qreal top = bounds.top(); top < bounds.bottom(); top += bandHeight) {
        painter.save();
        painter.setWorldTransform(QTransform());
        painter.setClipRect(QRectF(bounds.left(), top, bounds.width(), bandHeight), Qt::IntersectClip);
        painter.setWorldTransform(world);
        painter.drawImage(at, image);
        painter.restore();
    }
}


void drawImageInBands(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source) {
    if (image.isNull() || target.isEmpty()) return;
    const qreal bandHeight = bandRows / painter.device()->devicePixelRatioF();
    const qreal scale = source.height() / target.height();
    for (qreal top = target.top(); top < target.bottom(); top += bandHeight) {
        const qreal height = std::min(bandHeight, target.bottom() - top);
        painter.drawImage(QRectF(target.left(), top, target.width(), height), image,
                          QRectF(source.left(), source.top() + (top - target.top()) * scale, source.width(), height * scale));
    }
}

} // namespace pluff
