/*
 * Shows the watched folders as a framed, scrolling table, or an empty state when there are none.
 * The store's foldersChanged signal leads to rebuild, which keeps one row widget per folder id and
 * lays the rows out in the store's order. A drop just calls the store's add; the new row appears
 * through the same signal. Presets are kept here for rows made later and passed on to the rows
 * that exist.
 */
#include "Pluff/WatchedFolders/Widgets/WatchedFolderList.h"

#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/WatchedFolders/WatchedFoldersStore.h"
#include "Pluff/WatchedFolders/Widgets/WatchedFolderRow.h"

#include <QDragEnterEvent>
#include <QEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

namespace pluff {

namespace {

QLabel* label(const QString& text, int pixels, QFont::Weight weight, QWidget* parent) {
    auto* shown = new QLabel(text, parent);
    QFont font = shown->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    shown->setFont(font);
    shown->setTextFormat(Qt::PlainText);
    return shown;
}

// A plain QFrame line is drawn in the WindowText colour, so a faint line is made by giving that
// colour an alpha of 0.12.
QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.12f);
    palette.setColor(QPalette::WindowText, color);
    line->setPalette(palette);
    return line;
}

// A header label in its column: leading padding, then the title.
QLabel* column(const QString& title, int padding, int width, QWidget* parent) {
    auto* cell = label(title, 11, QFont::Normal, parent);
    cell->setContentsMargins(padding, 0, 0, 0);
    // A width of 0 leaves the column to the layout, as for Folder, which takes the room the fixed
    // columns leave.
    if (width > 0) cell->setFixedWidth(width);
    return cell;
}

} // namespace

WatchedFolderList::WatchedFolderList(std::vector<Preset> presets, WatchedFoldersStore& store,
                                     std::shared_ptr<WatchedFolderPanelHost> panels,
                                     std::shared_ptr<FileManager> fileManager, QWidget* parent)
    : QWidget(parent), m_presets(std::move(presets)), m_store(store), m_panels(std::move(panels)),
      m_fileManager(std::move(fileManager)), m_empty(new QWidget(this)), m_table(new QWidget(this)),
      m_rowsLayout(new QVBoxLayout) {
    setFixedHeight(listHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    // Keeps the children inside the thin border, which paintEvent draws on this widget beneath
    // them.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_empty);
    layout->addWidget(m_table);

    // Empty state.
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(8);
    empty->addStretch(1);
    m_symbol = new QLabel(m_empty);
    m_symbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_symbol);
    empty->addWidget(label(tr("No watched folders"), 13, QFont::Medium, m_empty), 0, Qt::AlignHCenter);
    m_secondary.push_back(label(tr("Click Add Folder, or drag a folder here from your file manager."), 11, QFont::Normal,
                                m_empty));
    empty->addWidget(m_secondary.back(), 0, Qt::AlignHCenter);
    empty->addStretch(1);

    // Table: the header's columns stand over the rows' controls.
    auto* table = new QVBoxLayout(m_table);
    table->setContentsMargins(0, 0, 0, 0);
    table->setSpacing(0);
    auto* header = new QWidget(m_table);
    auto* headerLine = new QHBoxLayout(header);
    // The header lines up with one-line rows from the right edge: gear, blank, Save To and Preset
    // take the widths of the row's controls, with the same padding and gaps, and Folder gets the
    // rest.
    headerLine->setContentsMargins(WatchedFolderRow::horizontalPadding, 5, WatchedFolderRow::horizontalPadding, 5);
    headerLine->setSpacing(WatchedFolderRow::spacing);
    m_secondary.push_back(column(tr("Folder"), WatchedFolderRow::statusIndent, 0, header));
    headerLine->addWidget(m_secondary.back(), 1);
    m_secondary.push_back(column(tr("Preset"), 6, WatchedFolderRow::presetPickerWidth(), header));
    headerLine->addWidget(m_secondary.back());
    m_secondary.push_back(column(tr("Save To"), 6, WatchedFolderRow::outputPickerWidth(), header));
    headerLine->addWidget(m_secondary.back());
    // Stands over the row's subfolder name field, or over the placeholder that takes its room.
    auto* blank = new QWidget(header);
    blank->setFixedSize(WatchedFolderRow::pickerWidth, 1);
    headerLine->addWidget(blank);
    // As wide as each row's options button, unseen.
    auto* gear = new QToolButton(header);
    gear->setIcon(symbolIcon("gearshape"));
    gear->setPopupMode(QToolButton::InstantPopup);
    gear->setMenu(new QMenu(gear));
    // A layout normally skips hidden widgets. Without the retained size the fixed columns would
    // move right by the button's width and one gap.
    QSizePolicy keepsRoom = gear->sizePolicy();
    keepsRoom.setRetainSizeWhenHidden(true);
    gear->setSizePolicy(keepsRoom);
    gear->hide();
    headerLine->addWidget(gear);
    table->addWidget(header);
    table->addWidget(divider(m_table));

    auto* scroll = new QScrollArea(m_table);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addLayout(m_rowsLayout);
    contentLayout->addStretch(1);
    m_rowsLayout->setSpacing(0);
    // The content has its layout by now, as setWidget needs. The call also turns on the content's
    // autoFillBackground, so it can be turned off only afterwards.
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // the list's own background shows through
    table->addWidget(scroll, 1);

    connect(&m_store, &WatchedFoldersStore::foldersChanged, this, &WatchedFolderList::rebuild);
    applyColors();
    // Needs m_rowsLayout to be inside the content's layout already, because rebuild takes the
    // parent of new rows from it. This first call shows the folders the store holds from the
    // start.
    rebuild();
}

void WatchedFolderList::applyColors() {
    const QColor secondary = secondaryTextColor(palette());
    // The symbol is a pixmap with its colour drawn in, so it is rendered again, while the labels
    // just get a new text colour.
    m_symbol->setPixmap(symbolPixmap("folder.badge.gearshape", {28, 28}, secondary, devicePixelRatioF()));
    for (QLabel* shown : m_secondary) {
        QPalette colors = shown->palette();
        colors.setColor(QPalette::WindowText, secondary);
        shown->setPalette(colors);
    }
}

void WatchedFolderList::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColors();
}

std::optional<std::string> WatchedFolderList::newFolderPresetID(const std::vector<Preset>& presets) {
    if (presets.empty()) return std::nullopt;
    return presets.front().id;
}

void WatchedFolderList::setPresets(std::vector<Preset> presets) {
    m_presets = std::move(presets);
    // A row that already has an equal list does nothing, so repeated calls are cheap.
    for (auto& [id, row] : m_rows) row->setPresets(m_presets);
}

// Asks for the widget's own hidden flag and not isVisible, which would be false for both states
// while the list itself is off screen.
bool WatchedFolderList::showsEmptyState() const { return !m_empty->isHidden(); }

std::vector<WatchedFolderRow*> WatchedFolderList::rows() const {
    std::vector<WatchedFolderRow*> ordered;
    // m_rows is sorted by id, so the shown order comes from m_order. rebuild fills both together,
    // so at() finds each id.
    for (const Uuid& id : m_order) ordered.push_back(m_rows.at(id));
    return ordered;
}

// Rows of folders that stay are reused and keep their typed text and open dialogs. If the store
// goes from A, B, C to C, A, row B is dropped, and C and A are laid out again with one divider
// between them.
void WatchedFolderList::rebuild() {
    const auto& folders = m_store.folders();
    std::set<Uuid> present;
    for (const WatchedFolder& folder : folders) present.insert(folder.id);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (present.contains(it->first)) {
            ++it;
            continue;
        }
        // The row may be where the removal came from: it goes once that is over.
        m_rowsLayout->removeWidget(it->second);
        // Deletion waits for the event loop, so the row is hidden at once. Hiding may make its
        // name field commit; the row then finds no stored folder and drops the edit.
        it->second->hide();
        it->second->deleteLater();
        it = m_rows.erase(it);
    }
    // Deleting a divider also takes it out of the layout. The loop after this deletes the
    // remaining layout items but not the row widgets they point to.
    for (QWidget* line : m_dividers) delete line;
    m_dividers.clear();
    while (m_rowsLayout->count() > 0) delete m_rowsLayout->takeAt(0);

    QWidget* content = m_rowsLayout->parentWidget();
    m_order.clear();
    for (const WatchedFolder& folder : folders) {
        auto found = m_rows.find(folder.id);
        if (found == m_rows.end())
            found = m_rows.emplace(folder.id, new WatchedFolderRow(folder.id, m_presets, m_store, m_panels,
                                                                   m_fileManager, content)).first;
        // A divider goes before each row but the first: three rows have two dividers.
        if (!m_order.empty()) {
            QWidget* line = divider(content);
            m_dividers.push_back(line);
            m_rowsLayout->addWidget(line);
        }
        m_rowsLayout->addWidget(found->second);
        m_order.push_back(folder.id);
    }
    const bool empty = folders.empty();
    m_empty->setVisible(empty);
    m_table->setVisible(!empty);
}

void WatchedFolderList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal line = m_dropTargeted ? 2 : 1;
    // A pen is centred on its path, so the frame is inset by half the line: 0.5 for the normal
    // border, 1 for the wide one. Otherwise the outer half would be clipped.
    const QRectF frame = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath shape;
    shape.addRoundedRect(frame, 6, 6);
    painter.fillPath(shape, palette().color(QPalette::Base));
    QColor border = palette().color(QPalette::Highlight);
    if (!m_dropTargeted) {
        border = secondaryTextColor(palette());
        // Scales the alpha the colour already has: 0.6 would become 0.21.
        border.setAlphaF(float(border.alphaF() * 0.35));
    }
    painter.setPen(QPen(border, line));
    painter.drawPath(shape);
}

void WatchedFolderList::setDropTargeted(bool targeted) {
    if (targeted == m_dropTargeted) return;
    m_dropTargeted = targeted;
    update();
}

void WatchedFolderList::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts whatever carries URLs, plain files too; dropEvent sorts out the folders.
    if (!event->mimeData()->hasUrls()) return event->ignore();
    event->acceptProposedAction();
    setDropTargeted(true);
}

void WatchedFolderList::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void WatchedFolderList::dropEvent(QDropEvent* event) {
    // Qt sends no leave event when a drag ends in a drop, so the highlight is cleared here as
    // well.
    setDropTargeted(false);
    if (!event->mimeData()->hasUrls()) return event->ignore();
    event->acceptProposedAction();
    const std::optional<std::string> presetID = newFolderPresetID(m_presets);
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        // A path ending in "/" counts as a folder without a look at the disk; others must be
        // existing directories. "/a/photos/" passes at once, and the file "/a/x.png" is skipped.
        if (!path.endsWith(QLatin1Char('/')) && !isExistingDirectory(url)) continue;
        m_store.add(std::filesystem::path(path.toStdString()), presetID);
    }
}

} // namespace pluff
