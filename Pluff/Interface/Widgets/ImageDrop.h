#pragma once
// Makes a widget a drop target for one image file. A drop that carries local files (text/uri-list)
// or image data is taken; the first URL only is used. Off the main thread the file is read and
// decoded with pluff::Image::load on its bytes (the image layer's limits apply); then, on the main
// thread and while the widget lives, the action gets the image and the file's bytes. Every failure
// — no file URL (image data dragged without a file), a URL that is no local file, an unreadable
// file, bytes that are no image — ends the drop silently: the action is not called.
//
// With limits, a target may also take image data dragged without a file (the bytes of its first
// "image/…" format, else the image as PNG; the name is then empty), and refuses files larger than
// a byte count — and anything that is no regular file — before reading them. targetedChanged()
// tells while a drag that may be dropped is over the target.
// Main thread, except the loading.

#include "PluffCore/Image/Image.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

class QMimeData;
class QWidget;

namespace pluff {

class ImageDrop : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void(const Image& image, const QByteArray& bytes)>;
    // The action with the file's name (its last path component; empty for data without a file).
    using NamedAction = std::function<void(const Image& image, const QByteArray& bytes, const QString& name)>;
    struct Limits {
        qint64 maxFileBytes = 0;      // 0: any size
        bool takesImageData = false;  // image data without a file is loaded too
    };

    // Owned by the target; sets it to accept drops.
    ImageDrop(QWidget* target, Action action);
    ImageDrop(QWidget* target, NamedAction action, Limits limits);

    // Whether a drag with this data may be dropped here.
    static bool accepts(const QMimeData& data);
    // The file a drop of this data loads: the first URL when it is a local file.
    static std::optional<QString> droppedFile(const QMimeData& data);
    // Image data carried without a file: the bytes of the first "image/…" format, else the image
    // as PNG; empty when there is none.
    static QByteArray droppedImageData(const QMimeData& data);
    // Reads and decodes a file: none when it cannot be read or is no image, and, with a positive
    // `maxBytes`, when it is no regular file or larger than that (then it is not read at all).
    static std::optional<std::pair<Image, QByteArray>> loadFile(const QString& path, qint64 maxBytes = 0);

    // Takes a drop: answers whether it was taken, and starts loading its file when there is one.
    bool drop(const QMimeData& data);
    // Loads running now (tests wait for them).
    int loadsInFlight() const { return m_inFlight.load(); }
    bool isTargeted() const { return m_targeted; }

signals:
    void targetedChanged(bool targeted);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTargeted(bool targeted);
    void load(std::function<std::optional<std::pair<Image, QByteArray>>()> read, QString name);

    QPointer<QWidget> m_target;
    NamedAction m_action;
    Limits m_limits;
    bool m_targeted = false;
    std::atomic<int> m_inFlight{0};
};

} // namespace pluff
