#include "Pluff/Interface/Widgets/ImageDrop.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMetaObject>
#include <QMimeData>
#include <QThreadPool>
#include <QUrl>
#include <QWidget>

#include <span>

namespace pluff {

ImageDrop::ImageDrop(QWidget* target, Action action) : QObject(target), m_target(target), m_action(std::move(action)) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool ImageDrop::accepts(const QMimeData& data) { return data.hasUrls() || data.hasImage(); }

std::optional<QString> ImageDrop::droppedFile(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return std::nullopt;
    return urls.first().toLocalFile();
}

bool ImageDrop::drop(const QMimeData& data) {
    if (!accepts(data)) return false;
    const auto file = droppedFile(data);
    if (!file) return true; // taken, but there is nothing to load
    ++m_inFlight;
    QPointer<ImageDrop> self(this);
    QThreadPool::globalInstance()->start([self, path = *file, action = m_action, counter = &m_inFlight] {
        std::optional<Image> image;
        QByteArray bytes;
        QFile input(path);
        if (input.open(QIODevice::ReadOnly)) {
            bytes = input.readAll();
            try {
                const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.constData());
                image = Image::load(std::span<const std::uint8_t>(begin, size_t(bytes.size())));
            } catch (const std::exception&) {
                image.reset(); // no image: the drop ends silently
            }
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, image = std::move(image), bytes, action, counter] {
                if (self && self->m_target && image && action) action(*image, bytes);
                if (self) --*counter;
            },
            Qt::QueuedConnection);
    });
    return true;
}

bool ImageDrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_target) return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        if (accepts(*enter->mimeData())) enter->acceptProposedAction();
        return true;
    }
    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        if (accepts(*move->mimeData())) move->acceptProposedAction();
        return true;
    }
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
