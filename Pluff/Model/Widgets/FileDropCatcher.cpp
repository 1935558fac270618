/*
 * Filters a widget's drag events, answers at once whether the drag is taken, and queues the real
 * work for the session, the model or the photo service. What a queued step needs from the mime
 * data is copied first, because that data is only good during the event. Queued calls run in
 * order, so the session hears enter before leave or drop. Each step repeats the acceptance checks,
 * since the model's state may change during a drag.
 */
#include "Pluff/Model/Widgets/FileDropCatcher.h"

#include "Pluff/Model/DragSession.h"
#include "Pluff/Model/PasteboardFiles.h"
#include "Pluff/Model/ReplaceNotice.h"
#include "Pluff/Model/StockPhotos.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QWidget>

namespace pluff {

FileDropCatcher::FileDropCatcher(QWidget* target, DropTarget kind, Parts parts)
    : QObject(target), m_target(target), m_kind(kind), m_parts(std::move(parts)) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

// Looked up on each call, not stored, so a stock photo source installed later is still found.
Model& FileDropCatcher::model() const { return m_parts.model ? *m_parts.model : Model::shared(); }
DragSession& FileDropCatcher::session() const { return m_parts.session ? *m_parts.session : DragSession::shared(); }
StockPhotoSource& FileDropCatcher::stockPhotos() const {
    return m_parts.stockPhotos ? *m_parts.stockPhotos : StockPhotoSource::shared();
}

bool FileDropCatcher::hasAcceptedType(const QMimeData& data) {
    // Stock photos first: their drag makes its files only when the file list is read.
    return data.hasFormat(QString::fromLatin1(stockPhotoMimeType)) || !fileURLs(data).empty();
}

bool FileDropCatcher::dragEntered(const QMimeData& data, double y) {
    if (model().isDraggingOut() || !hasAcceptedType(data) || !m_target) return false;
    // Updated at once rather than queued, so a drop right after a move reads the current zone.
    if (m_kind == DropTarget::sidebar) session().updateSidebarZone(y, m_target->height());
    DraggedContent content;
    content.hasStockPhotos = data.hasFormat(QString::fromLatin1(stockPhotoMimeType));
    // Stock photos win over files offered by the same drag, and the file list is then not read
    // here.
    if (content.hasStockPhotos)
        content.photos = pluff::stockPhotos(data);
    else
        content.files = fileURLs(data);
    // With this object as context, Qt discards the call if the catcher is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, content = std::move(content)]() mutable { session().enter(m_kind, std::move(content)); },
        Qt::QueuedConnection);
    return true;
}

bool FileDropCatcher::dragMoved(const QMimeData& data, double y) {
    if (model().isDraggingOut() || !hasAcceptedType(data) || !m_target) return false;
    if (m_kind == DropTarget::sidebar) session().updateSidebarZone(y, m_target->height());
    return true;
}

void FileDropCatcher::dragLeft() {
    QMetaObject::invokeMethod(this, [this] { session().exit(m_kind); }, Qt::QueuedConnection);
}

bool FileDropCatcher::dropped(const QMimeData& data) {
    if (model().isDraggingOut() || !hasAcceptedType(data)) return false;
    // Taken now, because later events or the session's own drop could change it before the queued
    // work runs.
    const DropZone zone = session().zone();
    std::weak_ptr<EditHistory> undoManager = m_parts.undoManager ? m_parts.undoManager() : std::weak_ptr<EditHistory>();
    if (data.hasFormat(QString::fromLatin1(stockPhotoMimeType))) {
        auto photos = pluff::stockPhotos(data);
        // The format alone passed the check above; a list without one readable photo is refused
        // here.
        if (photos.empty()) return false;
        QMetaObject::invokeMethod(
            this,
            [this, zone, undoManager, photos] {
                // Decided when the queued call runs: with an empty list there is nothing to
                // replace, so no clearing step is made.
                const bool replacing = zone == DropZone::replace && !model().items().empty();
                session().drop();
                if (!session().isSettling()) session().reset();
                std::function<void()> beforeImport;
                // Clearing waits until the downloads are done, so the old list stays in place
                // until then. The guarded pointer covers a model destroyed meanwhile.
                if (replacing)
                    beforeImport = [model = QPointer<Model>(&model()), undoManager] {
                        if (!model) return;
                        // The notice appears only if images really went; a list emptied during the
                        // download shows none.
                        if (const long long removed = model->clearForReplacement(undoManager); removed > 0)
                            ReplaceNotice::shared().show(removed, undoManager);
                    };
                stockPhotos().importPhotos(photos, std::move(beforeImport));
            },
            Qt::QueuedConnection);
        return true;
    }
    auto urls = fileURLs(data);
    QMetaObject::invokeMethod(
        this,
        [this, zone, undoManager, urls] {
            // Read before the session and the model act on the drop, so the choice rests on the
            // list as the drop found it.
            const bool listEmpty = model().items().empty();
            session().drop();
            if (!listEmpty)
                model().handleFileDrop(urls, zone, undoManager);
            else
                model().handlePreviewDrop(urls, undoManager);
        },
        Qt::QueuedConnection);
    return !urls.empty();
}

bool FileDropCatcher::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees events before the widget does; returning true below keeps the widget's own
    // drag handlers from running.
    if (watched != m_target) return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        if (dragEntered(*enter->mimeData(), enter->position().y())) {
            // Forcing a copy matters when the source proposes a move: it could otherwise delete
            // its originals after the drop.
            enter->setDropAction(Qt::CopyAction);
            enter->accept();
        } else {
            enter->ignore();
        }
        return true;
    }
    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        if (dragMoved(*move->mimeData(), move->position().y())) {
            move->setDropAction(Qt::CopyAction);
            move->accept();
        } else {
            move->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        dragLeft();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (dropped(*drop->mimeData())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace pluff
