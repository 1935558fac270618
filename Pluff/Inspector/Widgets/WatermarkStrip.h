#pragma once
// The "Watermarks" row of the Watermark section: one square tile per watermark, then a dashed add
// tile while another watermark may be placed. The strip changes nothing itself: everything goes
// through the actions the section gives it.
//
// - Tiles are 52, 44, 36 or 30 pixels, the first that fits the width (30 when none does), 6 apart.
//   A tile shows a checkerboard under its sample — the text expanded with today's date and the
//   custom variables in the watermark's font and colour ("Aa" in the secondary colour when it is
//   blank), the image, or a photo-with-plus symbol for an empty image slot (an image watermark
//   whose image does not load) — with an accent border while it is the edited one or a drag is
//   over it.
// - A click gives the strip the focus, then selects the watermark; on the edited image watermark
//   or an empty slot it opens the image panel instead and the chosen image replaces the image.
//   The Delete key removes the edited watermark unless it is an empty slot. The context menu:
//   "Replace with Image…"/"Replace…", then "Duplicate" (only while another may be added) and
//   "Remove" (not on an empty slot). A remove button shows over the corner while the pointer is
//   over a tile that is no empty slot and the strip is enabled.
// - The add tile opens a menu ("Image…", "Text") at the pointer.
// - Image files or image data dropped on a tile replace its image, on the add tile add one. Only
//   the first item counts; files over 64 MiB (and what is no regular file) are refused before
//   reading; what does not decode as an image is ignored silently. The image panel reads its file
//   under the same rules.
//
// Main thread; dropped files are read on a worker thread.

#include "PluffCore/Image/Image.h"
#include "PluffCore/Watermark/WatermarkParams.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace pluff {

class ImageDrop;

inline constexpr qint64 maxWatermarkFileBytes = qint64(64) * 1024 * 1024;

using WatermarkImageHandler = std::function<void(const Image& image, const QByteArray& bytes, const QString& name)>;

// A tile's name: the image's name (else "Watermark"), or the text as stored in typographic quotes
// (else "Text Watermark").
QString watermarkTileName(const WatermarkParams& watermark);
// A tile is an empty image slot: an image watermark whose image does not load.
bool isEmptyImageSlot(const WatermarkParams& watermark, Watermarks& store = Watermarks::shared());

// The image panel ("Choose Watermark Image…"): the handler gets a readable image file's image,
// bytes and file name; a cancelled panel or an unusable file does nothing.
void chooseWatermarkImage(QWidget* window, WatermarkImageHandler handler);
// Where the panel asks for a file; tests answer in its place (none: the file dialog again).
using WatermarkImagePanel = std::function<void(QWidget* window, std::function<void(std::optional<QString>)>)>;
void setWatermarkImagePanel(WatermarkImagePanel panel);

namespace WatermarkAddMenu {
// The add menu with "Image…" and "Text", popped up at the pointer; it deletes itself when closed.
QMenu* show(std::function<void()> image, std::function<void()> text, QWidget* parent = nullptr);
} // namespace WatermarkAddMenu

struct WatermarkStripActions {
    std::function<void(const std::string& id)> select;
    std::function<void(const std::string& id, const Image&, const QByteArray&, const QString& name)> replace;
    WatermarkImageHandler add;
    std::function<void()> addText;
    std::function<void(const std::string& id)> duplicate;
    std::function<void(const std::string& id)> remove;
};

class WatermarkStrip;

class WatermarkTile : public QWidget {
    Q_OBJECT
public:
    WatermarkTile(WatermarkStrip& strip, Watermarks& store);

    void setWatermark(const WatermarkParams& watermark, bool selected, bool canDuplicate);
    void setTileSize(int size);
    const WatermarkParams& watermark() const { return m_watermark; }
    bool isSelected() const { return m_selected; }
    bool isEmptySlot() const;
    bool isHovering() const { return m_hovering; }
    bool isTargeted() const;
    QWidget* removeButton() const { return m_remove; }
    ImageDrop* imageDrop() const { return m_drop; }
    // The context menu as it would open (the caller owns it).
    QMenu* makeContextMenu();
    // What a click does.
    void choose();
    QColor borderColor() const;
    QRectF square() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateLook();
    void replace(const Image& image, const QByteArray& bytes, const QString& name);

    WatermarkStrip& m_strip;
    Watermarks& m_store;
    WatermarkParams m_watermark;
    bool m_selected = false;
    bool m_canDuplicate = false;
    bool m_hovering = false;
    int m_size = 52;
    std::string m_sampleId;
    QImage m_sample;
    QWidget* m_remove;
    ImageDrop* m_drop;
};

class WatermarkAddTile : public QWidget {
    Q_OBJECT
public:
    explicit WatermarkAddTile(WatermarkStrip& strip);
    void setTileSize(int size);
    bool isHovering() const { return m_hovering; }
    ImageDrop* imageDrop() const { return m_drop; }
    // The menu of a click.
    QMenu* openMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    WatermarkStrip& m_strip;
    bool m_hovering = false;
    int m_size = 52;
    ImageDrop* m_drop;
};

class WatermarkStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 6;
    // Room above and after each tile for its remove button.
    static constexpr int margin = 5;

    explicit WatermarkStrip(WatermarkStripActions actions, Watermarks* store = nullptr, QWidget* parent = nullptr);

    void setWatermarks(const std::vector<WatermarkParams>& watermarks, const std::string& selectedId, bool canAdd);
    const WatermarkStripActions& actions() const { return m_actions; }
    const std::string& selectedId() const { return m_selectedId; }
    bool canAdd() const { return m_canAdd; }

    std::vector<WatermarkTile*> tiles() const;
    WatermarkAddTile* addTile() const { return m_canAdd ? m_add : nullptr; }
    int tileSize() const { return m_tileSize; }
    // The tile side that fits `width`.
    int tileSizeFor(int width) const;
    // The Delete key's command.
    void deleteSelected();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void relayout();
    int tileCount() const;

    WatermarkStripActions m_actions;
    Watermarks& m_store;
    std::vector<std::pair<std::string, WatermarkTile*>> m_tiles;
    WatermarkAddTile* m_add;
    std::string m_selectedId;
    bool m_canAdd = false;
    int m_tileSize = 52;
};

} // namespace pluff
