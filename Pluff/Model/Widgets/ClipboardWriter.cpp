/*
 * Finds a bitmap for copied data and installs the function that adds it to the prepared formats
 * and hands everything to the system clipboard. A copy without a usable bitmap still goes out with
 * its other formats.
 */
#include "Pluff/Model/Widgets/ClipboardWriter.h"

#include "Pluff/Interface/Widgets/ImageHelpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pluff {

std::optional<QImage> pasteboardImage(const QByteArray& data, const std::optional<Image>& fallback) {
    QImage decoded;
    if (decoded.loadFromData(data)) return decoded;
    if (!fallback) return std::nullopt;
    try {
        QImage drawn = toQImage(*fallback);
        if (!drawn.isNull()) return drawn;
    } catch (const Error&) {
    }
    return std::nullopt;
}

void installSystemClipboardSink() {
    installClipboardSink([](std::unique_ptr<QMimeData> data, const ClipboardPayload& payload) {
        if (const auto image = pasteboardImage(payload.data, payload.image)) data->setImageData(*image);
        // The clipboard takes ownership, hence the release.
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setMimeData(data.release());
    });
}

} // namespace pluff
