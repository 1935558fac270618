#pragma once
// The small parts the pack editor's pages share: the 150-point label column of its forms, the
// rounded-outline button look, the checkerboard, the 128-point preview square of textures and
// sound-track covers with its file drop, and the alerts. Painted widgets read the palette and the
// device pixel ratio when they paint. Main thread.

#include "Pluff/Interface/Widgets/ImportPanels.h"
#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Image/Image.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QVBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMimeData;
class QPushButton;

namespace pluff {

class PackEditorModel;

// A form row's title: body font, primary colour, trailing-aligned in a frame 150 points wide.
class PackEditorLabel : public QLabel {
public:
    explicit PackEditorLabel(const QString& title, QWidget* parent = nullptr);
};

// The rounded-outline look: the content with 10 points of space left and right and 5 above and
// below, over a rounded rectangle of radius 5 stroked 1 point wide in the secondary colour at
// half opacity; the whole rectangle is clickable.
class OutlineButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit OutlineButton(const QString& text, QWidget* parent = nullptr);
    // A symbol before or after the text (none: none).
    void setSymbol(const char* symbol, bool trailing = false);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const char* m_symbol = nullptr;
    bool m_trailing = false;
};

// The cells of a checkerboard over a rectangle: for row r from the top and column c with r + c
// even, one cell (the top-left cell is filled).
QPainterPath checkerboardPath(const QRectF& rect, int rows, int columns);

// The image a preview shows for an image layer picture; none when there is none or it cannot be
// converted.
std::optional<QImage> previewImage(const std::optional<Image>& image);

// The 128 × 128 preview square: light grey with a black shadow (radius 4, 2 points down), a
// 16 × 16 white checkerboard, and the picture fitted inside keeping its aspect ratio, or the
// warning symbol without one. A file dropped on it (the first of a drop) is read off the main
// thread, up to `maxDropFileBytes`; its bytes then reach `dropped` on the main thread, or none when
// the file cannot be read. A larger file, or anything that is no regular file, reaches `refused`
// with the message to show instead.
class PreviewSquare : public QWidget {
    Q_OBJECT
public:
    using Dropped = std::function<void(std::optional<Bytes> bytes)>;
    using Refused = std::function<void(const QString& message)>;

    explicit PreviewSquare(QWidget* parent = nullptr);
    void setImage(std::optional<QImage> image);
    // Shows the picture the bytes hold, decoded and scaled off the main thread (the warning symbol
    // at once without bytes, and when they hold no picture). A later call wins over an earlier one
    // still decoding.
    void showImageOf(std::shared_ptr<const Bytes> bytes);
    int decodesInFlight() const { return m_decoding; }
    const std::optional<QImage>& image() const { return m_image; }
    // The warning symbol: no picture, from bytes that hold none (or from no bytes without an
    // empty symbol).
    bool showsWarning() const { return !m_image && !(m_hasNoBytes && m_emptySymbol); }
    // The symbol shown instead of the warning when there are no bytes at all (a sound track
    // without a cover has nothing wrong with it); none: the warning.
    void setEmptySymbol(const char* symbol) {
        m_emptySymbol = symbol;
        update();
    }
    void setDropHandlers(Dropped dropped, Refused refused);

    // Takes a drop's data as a drop does; false when it carries no file.
    bool drop(const QMimeData& data);
    int readsInFlight() const { return m_inFlight.load(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::optional<QImage> m_image;
    bool m_hasNoBytes = false;
    const char* m_emptySymbol = nullptr;
    Dropped m_dropped;
    Refused m_refused;
    std::atomic<int> m_inFlight{0};
    int m_decoding = 0;
    int m_generation = 0;
};

// The largest file a texture or cover drop reads.
inline constexpr qint64 maxDropFileBytes = qint64(100) << 20;

// A one-point line between parts of a page.
QWidget* packEditorDivider(Qt::Orientation orientation = Qt::Horizontal);

// The rows of that type in a list layout, in order.
template <class Row>
std::vector<Row*> rowsOf(const QBoxLayout& layout) {
    std::vector<Row*> rows;
    for (int i = 0; i < layout.count(); ++i)
        if (auto* row = qobject_cast<Row*>(layout.itemAt(i)->widget())) rows.push_back(row);
    return rows;
}

// The lower part of a page of rows: the import note (hidden), a divider and a scrolling list
// whose layout is answered (rows go before its closing stretch).
QVBoxLayout* addRowList(QVBoxLayout& column, QLabel& note);

// Makes the rows of a list layout show `objects` in order: rows of objects still listed are kept
// (with their focus and typing) and moved, new ones made with `make`, the others deleted. The
// layout's last item is its closing stretch. `Row::subject()` answers a row's object.
template <class Row, class Object, class Make>
std::vector<Row*> syncRows(QBoxLayout& layout, const std::vector<std::shared_ptr<Object>>& objects, Make make) {
    std::vector<Row*> existing = rowsOf<Row>(layout);
    std::vector<Row*> ordered;
    for (const auto& object : objects) {
        auto found = std::find_if(existing.begin(), existing.end(), [&](Row* row) { return row->subject() == object; });
        if (found != existing.end()) {
            ordered.push_back(*found);
            existing.erase(found);
        } else {
            ordered.push_back(make(object));
        }
    }
    for (Row* row : existing) {
        layout.removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        if (layout.indexOf(ordered[i]) == int(i)) continue;
        layout.removeWidget(ordered[i]);
        layout.insertWidget(int(i), ordered[i]);
        ordered[i]->show();
    }
    return ordered;
}

// The button's menu: "Files…" opens the import panel `present` shows, "Folder…" the folder panel,
// over the button's window; the answer goes to the model's `completed` while the model lives.
void connectImportButton(QPushButton& button, PackEditorModel& model,
                         void (*present)(std::function<void(ImportPanelResult)>, QWidget*),
                         void (PackEditorModel::*completed)(const ImportPanelResult&));

// "1 file over 100 MB was left out." / "<n> files over 100 MB were left out."; empty for none.
QString leftOutNote(int tooLarge);
// Shows the note of an import into the label, hidden when there is none.
void showLeftOutNote(QLabel& label, int tooLarge);

} // namespace pluff
