#pragma once
// Makes a widget of the main window (the image list column or the preview) take drags of files,
// folders and stock photos: it keeps the drag-in session (DragSession) informed and hands each
// drop to the model, or the stock photos to their service. Remote addresses and text are refused,
// and so is everything while the list's own images are being dragged out.
//
// Over the list column the top third is the replace zone; a drop there empties the list undoably
// in the window's undo history before the files are added. A drop while the list is empty follows
// the replace preference (Alt appends). The session and the model hear of a drop on a later turn
// of the event loop, so the drop itself returns at once. Main thread.

#include "Pluff/Model/Model.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMimeData;
class QWidget;

namespace pluff {

class DragSession;
class EditHistory;
class StockPhotoSource;

class FileDropCatcher : public QObject {
    Q_OBJECT
public:
    struct Parts {
        Model* model = nullptr;                 // none: the shared model
        DragSession* session = nullptr;         // none: the shared session
        StockPhotoSource* stockPhotos = nullptr; // none: the shared source
        std::function<std::weak_ptr<EditHistory>()> undoManager; // the window's undo history
    };

    // Owned by the target; sets it to accept drops.
    FileDropCatcher(QWidget* target, DropTarget kind, Parts parts);

    // Whether a drag with this data may be dropped: it offers local files or stock photos.
    static bool hasAcceptedType(const QMimeData& data);

    // The steps of a drag over the target; `y` down from its top edge. Each answers whether the
    // drag is taken.
    bool dragEntered(const QMimeData& data, double y);
    bool dragMoved(const QMimeData& data, double y);
    void dragLeft();
    bool dropped(const QMimeData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Model& model() const;
    DragSession& session() const;
    StockPhotoSource& stockPhotos() const;

    QPointer<QWidget> m_target;
    DropTarget m_kind;
    Parts m_parts;
};

} // namespace pluff
