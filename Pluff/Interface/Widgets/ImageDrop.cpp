#include "Pluff/Interface/Widgets/ImageDrop.h"

#include "Pluff/Runtime/OperationQueue.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMetaObject>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <span>

namespace pluff {

namespace {

std::optional<Image> decode(const QByteArray& bytes) {
    try {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        return Image::load(std::span<const std::uint8_t>(begin, size_t(bytes.size())));
    } catch (const std::exception&) {
        return std::nullopt; // no image: the drop ends silently
    }
}

} // namespace

ImageDrop::ImageDrop(QWidget* target, Action action)
    : ImageDrop(target,
                action ? NamedAction([action](const Image& image, const QByteArray& bytes, const QString&) {
                    action(image, bytes);
                })
                       : NamedAction(),
                Limits{}) {}

ImageDrop::ImageDrop(QWidget* target, NamedAction action, Limits limits)
    : QObject(target), m_target(target), m_action(std::move(action)), m_limits(limits) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool ImageDrop::accepts(const QMimeData& data) {
    if (data.hasUrls() || data.hasImage()) return true;
    const QStringList formats = data.formats();
    return std::any_of(formats.begin(), formats.end(),
                       [](const QString& format) { return format.startsWith(QLatin1String("image/")); });
}

std::optional<QString> ImageDrop::droppedFile(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return std::nullopt;
    return urls.first().toLocalFile();
}

QByteArray ImageDrop::droppedImageData(const QMimeData& data) {
    for (const QString& format : data.formats()) {
        if (!format.startsWith(QLatin1String("image/"))) continue;
        const QByteArray bytes = data.data(format);
        if (!bytes.isEmpty()) return bytes;
    }
    const QImage image = qvariant_cast<QImage>(data.imageData());
    if (image.isNull()) return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

std::optional<std::pair<Image, QByteArray>> ImageDrop::loadFile(const QString& path, qint64 maxBytes) {
    QFile input(path);
    if (maxBytes > 0) {
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > maxBytes) return std::nullopt;
    }
    if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
    // A file that grew after the size was looked at is refused as well.
    const QByteArray bytes = maxBytes > 0 ? input.read(maxBytes + 1) : input.readAll();
    if (maxBytes > 0 && bytes.size() > maxBytes) return std::nullopt;
    std::optional<Image> image = decode(bytes);
    if (!image) return std::nullopt;
    return std::pair{std::move(*image), bytes};
}

bool ImageDrop::drop(const QMimeData& data) {
    setTargeted(false);
    if (!accepts(data)) return false;
    if (const auto file = droppedFile(data)) {
        load([path = *file, max = m_limits.maxFileBytes] { return loadFile(path, max); }, QFileInfo(*file).fileName());
        return true;
    }
    if (!m_limits.takesImageData || data.hasUrls()) return true; // taken, but there is nothing to load
    const QByteArray bytes = droppedImageData(data);
    if (bytes.isEmpty() || (m_limits.maxFileBytes > 0 && bytes.size() > m_limits.maxFileBytes)) return true;
    load(
        [bytes]() -> std::optional<std::pair<Image, QByteArray>> {
            std::optional<Image> image = decode(bytes);
            if (!image) return std::nullopt;
            return std::pair{std::move(*image), bytes};
        },
        QString());
    return true;
}

void ImageDrop::load(std::function<std::optional<std::pair<Image, QByteArray>>()> read, QString name) {
    ++m_inFlight;
    QPointer<ImageDrop> self(this);
    OperationQueue::background().addOperation(
        [self, read = std::move(read), name = std::move(name), action = m_action, counter = &m_inFlight] {
            std::optional<std::pair<Image, QByteArray>> loaded = read();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, loaded = std::move(loaded), name, action, counter] {
                    if (self && self->m_target && loaded && action) action(loaded->first, loaded->second, name);
                    if (self) --*counter;
                },
                Qt::QueuedConnection);
        });
}

void ImageDrop::setTargeted(bool targeted) {
    if (targeted == m_targeted) return;
    m_targeted = targeted;
    emit targetedChanged(targeted);
}

bool ImageDrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_target) return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        if (accepts(*enter->mimeData())) {
            enter->acceptProposedAction();
            setTargeted(true);
        }
        return true;
    }
    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        if (accepts(*move->mimeData())) move->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave:
        setTargeted(false);
        return false;
    case QEvent::Drop: {
        auto* dropEvent = static_cast<QDropEvent*>(event);
        if (drop(*dropEvent->mimeData())) dropEvent->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

} // namespace pluff
