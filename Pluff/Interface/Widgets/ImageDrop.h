#pragma once
// Makes a widget a drop target for one image file. A drop that carries local files (text/uri-list)
// or image data is taken; the first URL only is used. Off the main thread the file is read and
// decoded with pluff::Image::load on its bytes (the image layer's limits apply); then, on the main
// thread and while the widget lives, the action gets the image and the file's bytes. Every failure
// — no file URL (image data dragged without a file), a URL that is no local file, an unreadable
// file, bytes that are no image — ends the drop silently: the action is not called.
// Main thread, except the loading.

#include "PluffCore/Image/Image.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace pluff {

class ImageDrop : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void(const Image& image, const QByteArray& bytes)>;

    // Owned by the target; sets it to accept drops.
    ImageDrop(QWidget* target, Action action);

    // Whether a drag with this data may be dropped here.
    static bool accepts(const QMimeData& data);
    // The file a drop of this data loads: the first URL when it is a local file.
    static std::optional<QString> droppedFile(const QMimeData& data);

    // Takes a drop: answers whether it was taken, and starts loading its file when there is one.
    bool drop(const QMimeData& data);
    // Loads running now (tests wait for them).
    int loadsInFlight() const { return m_inFlight.load(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_target;
    Action m_action;
    std::atomic<int> m_inFlight{0};
};

} // namespace pluff
