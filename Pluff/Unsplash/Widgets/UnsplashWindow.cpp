#include "Pluff/Unsplash/Widgets/UnsplashWindow.h"

#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Runtime/ShellRequests.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Unsplash/UnsplashConfiguration.h"
#include "Pluff/Unsplash/UnsplashLayout.h"
#include "Pluff/Unsplash/Widgets/UnsplashDragOut.h"
#include "Pluff/Unsplash/Widgets/UnsplashThumbnails.h"

#include <QAbstractListModel>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pluff {

namespace {

QString unsplashText(const char* text, const char* comment = nullptr) {
    return QCoreApplication::translate("Unsplash", text, comment);
}

QColor placeholderColor(const UnsplashPhoto& photo, const QPalette& palette) {
    if (const auto rgb = unsplashPlaceholderRGB(photo.color)) return QColor((*rgb)[0], (*rgb)[1], (*rgb)[2]);
    QColor fallback = palette.color(QPalette::WindowText);
    fallback.setAlphaF(0.2f);
    return fallback;
}

QColor swatchColor(UnsplashColor color) {
    switch (color) {
    case UnsplashColor::any: return QColor(200, 200, 200);
    case UnsplashColor::blackAndWhite: return QColor(128, 128, 128);
    case UnsplashColor::black: return Qt::black;
    case UnsplashColor::white: return Qt::white;
    case UnsplashColor::yellow: return QColor(255, 204, 0);
    case UnsplashColor::orange: return QColor(255, 149, 0);
    case UnsplashColor::red: return QColor(255, 59, 48);
    case UnsplashColor::purple: return QColor(175, 82, 222);
    case UnsplashColor::magenta: return QColor::fromRgbF(0.85f, 0.2f, 0.75f);
    case UnsplashColor::green: return QColor(52, 199, 89);
    case UnsplashColor::teal: return QColor(48, 176, 199);
    case UnsplashColor::blue: return QColor(0, 122, 255);
    }
    return Qt::gray;
}

QIcon swatchIcon(UnsplashColor color, qreal ratio) {
    QPixmap pixmap(QSize(12, 12) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF oval(0.5, 0.5, 11, 11);
    QPainterPath clip;
    clip.addEllipse(oval);
    if (color == UnsplashColor::any) {
        QLinearGradient gradient(0, 0, 12, 0);
        const UnsplashColor stops[] = {UnsplashColor::yellow, UnsplashColor::orange, UnsplashColor::red,
                                       UnsplashColor::purple, UnsplashColor::magenta, UnsplashColor::green,
                                       UnsplashColor::teal,   UnsplashColor::blue,    UnsplashColor::yellow};
        for (int i = 0; i < 9; ++i) gradient.setColorAt(i / 8.0, swatchColor(stops[i]));
        painter.fillPath(clip, gradient);
    } else if (color == UnsplashColor::blackAndWhite) {
        painter.fillPath(clip, Qt::white);
        painter.setClipPath(clip);
        painter.fillRect(QRectF(0, 0, 6, 12), Qt::black);
        painter.setClipping(false);
    } else {
        painter.fillPath(clip, swatchColor(color));
    }
    painter.setPen(QPen(QColor(0, 0, 0, 64), 1));
    painter.drawEllipse(oval);
    return QIcon(pixmap);
}

} // namespace

// MARK: - Grid

class UnsplashPhotoGrid final : public QListView {
public:
    class Photos final : public QAbstractListModel {
    public:
        explicit Photos(UnsplashSearchModel& model) : m_model(model) {}
        int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_shown.size()); }
        QVariant data(const QModelIndex& index, int role) const override {
            if (!index.isValid() || index.row() >= int(m_shown.size())) return {};
            const UnsplashPhoto& photo = m_shown[std::size_t(index.row())];
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                return QString::fromStdString(photo.altDescription.value_or(photo.user.name));
            if (role == Qt::UserRole) return QString::fromStdString(photo.id);
            return {};
        }
        const UnsplashPhoto* photo(int row) const {
            return row >= 0 && row < int(m_shown.size()) ? &m_shown[std::size_t(row)] : nullptr;
        }
        // Follows the model's photos: a new generation starts over, more photos are appended.
        void follow(int generation) {
            const auto& photos = m_model.photos();
            if (generation != m_generation || photos.size() < m_shown.size()) {
                beginResetModel();
                m_shown = photos;
                m_generation = generation;
                endResetModel();
            } else if (photos.size() > m_shown.size()) {
                beginInsertRows({}, int(m_shown.size()), int(photos.size()) - 1);
                m_shown = photos;
                endInsertRows();
            } else if (!m_shown.empty()) {
                emit dataChanged(index(0), index(int(m_shown.size()) - 1));
            }
        }

    private:
        UnsplashSearchModel& m_model;
        std::vector<UnsplashPhoto> m_shown;
        int m_generation = -1;
    };

    class Cell final : public QStyledItemDelegate {
    public:
        Cell(UnsplashPhotoGrid& grid) : QStyledItemDelegate(&grid), m_grid(grid) {}
        QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {220, 165}; }
        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
            const UnsplashPhoto* photo = m_grid.m_photos->photo(index.row());
            if (!photo) return;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const QRectF box = QRectF(option.rect).adjusted(2, 2, -2, -2);
            const bool cropped = m_grid.m_window.cropsThumbnails();
            const double ratio = !cropped && photo->width > 0 && photo->height > 0 ? double(photo->width) / double(photo->height) : 4.0 / 3.0;
            QSizeF shape(box.width(), box.width() / ratio);
            if (shape.height() > box.height()) shape = QSizeF(box.height() * ratio, box.height());
            const QRectF frame(box.center().x() - shape.width() / 2, box.center().y() - shape.height() / 2, shape.width(), shape.height());
            QPainterPath rounded;
            rounded.addRoundedRect(frame, 10, 10);
            painter->setClipPath(rounded);
            painter->fillRect(frame, placeholderColor(*photo, option.palette));
            if (const QImage* image = m_grid.m_thumbnails.image(*photo)) {
                const QSizeF scaled = QSizeF(image->size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
                painter->drawImage(QRectF(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
                                          scaled.width(), scaled.height()),
                                   *image);
            }
            const bool selected = m_grid.m_window.model().isSelected(*photo);
            const bool hovered = m_grid.m_window.model().hoveredPhotoID() == photo->id;
            if (selected || hovered) {
                // The credit and the pixel size over the bottom of the photo.
                const QRectF band(frame.left(), frame.bottom() - 40, frame.width(), 40);
                QLinearGradient shade(band.topLeft(), band.bottomLeft());
                shade.setColorAt(0, QColor(0, 0, 0, 0));
                shade.setColorAt(1, QColor(0, 0, 0, 150));
                painter->fillRect(band, shade);
                painter->setPen(Qt::white);
                QFont font = option.font;
                font.setPointSizeF(font.pointSizeF() * 0.85);
                painter->setFont(font);
                const QString credit = plainText(unsplashCreditText(QString::fromStdString(photo->user.name), photo->user.links.html, {}));
                painter->drawText(band.adjusted(8, 0, -8, -18), Qt::AlignLeft | Qt::AlignBottom,
                                  painter->fontMetrics().elidedText(credit, Qt::ElideRight, int(band.width() - 16)));
                painter->setPen(QColor(255, 255, 255, 170));
                painter->drawText(band.adjusted(8, 0, -8, -4), Qt::AlignLeft | Qt::AlignBottom,
                                  QStringLiteral("%1×%2").arg(photo->width).arg(photo->height));
            }
            painter->setClipping(false);
            if (selected) {
                const QColor accent = option.palette.color(QPalette::Highlight);
                painter->setPen(QPen(accent, 3));
                painter->drawRoundedRect(frame.adjusted(1.5, 1.5, -1.5, -1.5), 9, 9);
                const QRectF mark(frame.right() - 6 - 22, frame.top() + 6, 22, 22);
                painter->setPen(Qt::NoPen);
                painter->setBrush(accent);
                painter->drawEllipse(mark);
                painter->setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                QPainterPath tick;
                tick.moveTo(mark.left() + 6, mark.center().y());
                tick.lineTo(mark.left() + 9.5, mark.bottom() - 7);
                tick.lineTo(mark.right() - 5.5, mark.top() + 7);
                painter->setBrush(Qt::NoBrush);
                painter->drawPath(tick);
            }
            painter->restore();
        }

    private:
        UnsplashPhotoGrid& m_grid;
    };

    UnsplashPhotoGrid(UnsplashWindow& window, UnsplashThumbnailLoader& thumbnails)
        : m_window(window), m_thumbnails(thumbnails), m_photos(new Photos(window.model())) {
        setObjectName(QStringLiteral("pluff-unsplash-grid"));
        m_photos->setParent(this);
        setModel(m_photos);
        setItemDelegate(new Cell(*this));
        setViewMode(QListView::IconMode);
        setResizeMode(QListView::Adjust);
        setMovement(QListView::Static);
        setUniformItemSizes(true);
        setSpacing(8);
        setSelectionMode(QAbstractItemView::NoSelection);
        setMouseTracking(true);
        setFrameShape(QFrame::NoFrame);
        viewport()->setAttribute(Qt::WA_Hover);
        connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
            if (!UnsplashDragSource::shared().acceptsClicks()) return; // the end of a drag is no click
            if (const UnsplashPhoto* photo = m_photos->photo(index.row())) m_window.model().toggleSelection(*photo);
        });
        setDragEnabled(true);
        connect(this, &QListView::entered, this, [this](const QModelIndex& index) {
            if (const UnsplashPhoto* photo = m_photos->photo(index.row())) m_window.model().setHoveredPhotoID(photo->id);
        });
        connect(&thumbnails, &UnsplashThumbnailLoader::loaded, viewport(), [this] { viewport()->update(); });
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { loadMoreWhenLastShows(); });
    }

    void follow() {
        m_photos->follow(m_window.model().generation());
        viewport()->update();
        QTimer::singleShot(0, this, [this] { loadMoreWhenLastShows(); });
    }

    const UnsplashPhoto* photo(int row) const { return m_photos->photo(row); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        m_pressed = indexAt(event->position().toPoint());
        QListView::mousePressEvent(event);
    }
    void startDrag(Qt::DropActions) override {
        const UnsplashPhoto* photo = m_photos->photo(m_pressed.row());
        if (!photo || m_window.model().isDownloading()) return;
        const UnsplashPhoto dragged = *photo;
        UnsplashDragSource::shared().beginDrag(dragged, m_window.model().selection(), *this, m_window.client());
    }
    void leaveEvent(QEvent* event) override {
        m_window.model().setHoveredPhotoID(std::nullopt);
        QListView::leaveEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QListView::resizeEvent(event);
        loadMoreWhenLastShows();
    }

private:
    void loadMoreWhenLastShows() {
        const int count = m_photos->rowCount({});
        if (count == 0) return;
        const QModelIndex last = m_photos->index(count - 1);
        if (viewport()->rect().intersects(visualRect(last))) m_window.model().loadMoreIfNeeded(*m_photos->photo(count - 1));
    }

    UnsplashWindow& m_window;
    UnsplashThumbnailLoader& m_thumbnails;
    Photos* m_photos;
    QPersistentModelIndex m_pressed;
};

// MARK: - Preview

class UnsplashPreviewOverlay final : public QWidget {
public:
    UnsplashPreviewOverlay(UnsplashWindow& window, UnsplashThumbnailLoader& thumbnails, QWidget* parent)
        : QWidget(parent), m_window(window), m_thumbnails(thumbnails) {
        setObjectName(QStringLiteral("pluff-unsplash-preview"));
        hide();
    }
    // Loads the previewed photo's regular rendition once per photo; until it comes the thumbnail
    // stands in. A photo that changes meanwhile drops the answer.
    void follow(QNetworkAccessManager& network, const std::optional<QUrl>& imageBase) {
        const auto& photo = m_window.model().previewPhoto();
        const std::string id = photo ? photo->id : std::string();
        if (id == m_loadedID) return;
        m_loadedID = id;
        m_image = QImage();
        m_transfer.reset();
        if (!photo || !imageBase || !hasOriginOf(photo->urls.regular, *imageBase)) return;
        m_transfer = std::make_unique<Transfer>(network, QNetworkRequest(photo->urls.regular), TransferLimits{qint64(20) << 20},
                                                [this](TransferResult result) {
                                                    m_transfer.release()->deleteLater();
                                                    if (result.failure != TransferResult::Failure::none || !result.status ||
                                                        *result.status < 200 || *result.status > 299)
                                                        return;
                                                    m_image = QImage::fromData(result.body);
                                                    update();
                                                });
    }
    QRectF hudFrame() const {
        const auto& photo = m_window.model().previewPhoto();
        const Rect bounds(0, 0, width(), height());
        const Rect frame = unsplashPreviewHUDFrame(photo ? double(photo->width) : 0, photo ? double(photo->height) : 0, bounds, bounds);
        return QRectF(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& photo = m_window.model().previewPhoto();
        if (!photo) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF hud = hudFrame();
        QPainterPath shape;
        shape.addRoundedRect(hud, 14, 14);
        painter.fillPath(shape, QColor(0, 0, 0, 217));
        const QRectF picture = hud.adjusted(12, 12, -12, -56);
        QPainterPath clip;
        clip.addRoundedRect(picture, 8, 8);
        painter.save();
        painter.setClipPath(clip);
        if (!m_image.isNull())
            painter.drawImage(picture, m_image);
        else if (const QImage* image = m_thumbnails.image(*photo))
            painter.drawImage(picture, *image);
        else
            painter.fillRect(picture, QColor(255, 255, 255, 20));
        painter.restore();
        const QRectF caption(hud.left() + 16, hud.bottom() - 48, hud.width() - 32, 36);
        painter.setPen(Qt::white);
        painter.drawText(caption, Qt::AlignLeft | Qt::AlignTop,
                         plainText(unsplashCreditText(QString::fromStdString(photo->user.name), photo->user.links.html, {})));
        painter.setPen(QColor(255, 255, 255, 166));
        painter.drawText(caption, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("%1×%2").arg(photo->width).arg(photo->height));
        const bool selected = m_window.model().isSelected(*photo);
        painter.setPen(Qt::white);
        const QRectF button = selectButton().adjusted(4, 6, -4, -6);
        const qreal side = std::min(button.width(), button.height());
        const QRectF mark(button.center().x() - side / 2, button.center().y() - side / 2, side, side);
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette().color(QPalette::Highlight));
            painter.drawEllipse(mark);
            painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            QPainterPath tick;
            tick.moveTo(mark.left() + side * 0.28, mark.center().y());
            tick.lineTo(mark.left() + side * 0.44, mark.bottom() - side * 0.3);
            tick.lineTo(mark.right() - side * 0.26, mark.top() + side * 0.3);
            painter.drawPath(tick);
        } else {
            painter.setPen(QPen(QColor(255, 255, 255, 191), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(mark);
        }
    }
    // The pick button at the right of the caption bar.
    QRectF selectButton() const {
        const QRectF hud = hudFrame();
        return QRectF(hud.right() - 16 - 32, hud.bottom() - 48, 32, 36);
    }
    void mousePressEvent(QMouseEvent* event) override {
        UnsplashSearchModel& model = m_window.model();
        if (!hudFrame().contains(event->position()))
            model.closePreview();
        else if (selectButton().contains(event->position()) && model.previewPhoto() && !model.isDownloading())
            model.toggleSelection(*model.previewPhoto());
        event->accept();
    }

private:
    UnsplashWindow& m_window;
    UnsplashThumbnailLoader& m_thumbnails;
    std::string m_loadedID;
    QImage m_image;
    std::unique_ptr<Transfer> m_transfer;
};

// MARK: - Selection popover

class UnsplashSelectionPopover final : public QFrame {
public:
    UnsplashSelectionPopover(UnsplashWindow& window, UnsplashThumbnailLoader& thumbnails)
        : QFrame(&window, Qt::Popup), m_window(window), m_thumbnails(thumbnails) {
        setObjectName(QStringLiteral("pluff-unsplash-selection"));
        setFrameShape(QFrame::StyledPanel);
        setFixedWidth(340);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(10);
        auto* heading = new QLabel(unsplashText("Selected Photos", "Title of the popover listing the picked Unsplash photos"), this);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        column->addWidget(heading);
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("pluff-unsplash-selection-list"));
        m_list->setIconSize(QSize(64, 48));
        m_list->setMaximumHeight(280);
        m_list->setSelectionMode(QAbstractItemView::NoSelection);
        column->addWidget(m_list);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        m_deselectAll = new QPushButton(unsplashText("Deselect All"), this);
        m_deselectAll->setObjectName(QStringLiteral("pluff-unsplash-deselect-all"));
        connect(m_deselectAll, &QPushButton::clicked, this, [this] { m_window.model().deselectAll(&m_window.history()); });
        row->addWidget(m_deselectAll);
        column->addLayout(row);
        connect(&m_window.model(), &UnsplashSearchModel::changed, this, [this] {
            if (isVisible()) fill();
        });
        connect(&thumbnails, &UnsplashThumbnailLoader::loaded, this, [this] {
            if (isVisible()) fill();
        });
    }

    void fill() {
        m_list->clear();
        const bool downloading = m_window.model().isDownloading();
        for (const UnsplashPhoto& photo : m_window.model().selection()) {
            auto* item = new QListWidgetItem(m_list);
            if (const QImage* image = m_thumbnails.image(photo))
                item->setIcon(QIcon(QPixmap::fromImage(image->scaled(128, 96, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation))));
            auto* cell = new QWidget(m_list);
            auto* line = new QHBoxLayout(cell);
            line->setContentsMargins(72, 2, 4, 2);
            auto* name = new QLabel(QString::fromStdString(photo.user.name), cell);
            name->setTextFormat(Qt::PlainText);
            line->addWidget(name, 1);
            auto* remove = new QToolButton(cell);
            remove->setIcon(symbolIcon("xmark.circle.fill"));
            remove->setAutoRaise(true);
            const QString label = unsplashText("Remove from Selection", "Selected Photos popover: unselect this photo");
            remove->setToolTip(label);
            remove->setAccessibleName(label);
            remove->setEnabled(!downloading);
            connect(remove, &QToolButton::clicked, this, [this, photo] {
                // Later: the row that holds the button goes with the list's refill.
                QTimer::singleShot(0, this, [this, photo] { m_window.model().deselect(photo); });
            });
            line->addWidget(remove);
            item->setSizeHint(QSize(300, 52));
            m_list->setItemWidget(item, cell);
        }
        m_deselectAll->setEnabled(!downloading && !m_window.model().selection().empty());
        adjustSize();
    }

    QListWidget* list() const { return m_list; }

private:
    UnsplashWindow& m_window;
    UnsplashThumbnailLoader& m_thumbnails;
    QListWidget* m_list = nullptr;
    QPushButton* m_deselectAll = nullptr;
};

// MARK: - Window

UnsplashWindow::UnsplashWindow(Parts parts, QWidget* parent) : EscapeClosableWindow(parent) {
    setObjectName(QStringLiteral("pluff-unsplash-window"));
    setWindowTitle(QStringLiteral("Unsplash"));
    UnsplashClient& client = parts.client ? *parts.client : UnsplashClient::shared();
    m_client = &client;
    m_imageBase = parts.model.import.downloads.imageBase;
    if (!parts.model.beep) parts.model.beep = [] { QApplication::beep(); };
    m_model = std::make_unique<UnsplashSearchModel>(client, 0.6, std::move(parts.model));
    m_thumbnails = parts.thumbnails ? parts.thumbnails : new UnsplashThumbnailLoader(&client.network(), std::nullopt, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    buildToolbar(bar);
    layout->addWidget(bar);

    auto* body = new QWidget(this);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    m_content = new QStackedWidget(body);
    m_empty = new QLabel(m_content);
    m_empty->setObjectName(QStringLiteral("pluff-unsplash-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setFixedWidth(360);
    QFont emptyFont = m_empty->font();
    emptyFont.setPointSizeF(15);
    m_empty->setFont(emptyFont);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    auto* emptyPage = new QWidget(m_content);
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->addStretch(1);
    m_emptySymbol = new QLabel(emptyPage);
    m_emptySymbol->setObjectName(QStringLiteral("pluff-unsplash-empty-symbol"));
    m_emptySymbol->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptySymbol, 0, Qt::AlignCenter);
    emptyLayout->addSpacing(16);
    emptyLayout->addWidget(m_empty, 0, Qt::AlignCenter);
    emptyLayout->addStretch(1);
    auto* searching = new QLabel(unsplashText("Searching…"), m_content);
    searching->setAlignment(Qt::AlignCenter);
    m_grid = new UnsplashPhotoGrid(*this, *m_thumbnails);
    m_content->addWidget(emptyPage);
    m_content->addWidget(searching);
    m_content->addWidget(m_grid);
    stack->addWidget(m_content, 1);
    m_loadingMore = new QLabel(unsplashText("Loading more photos…"), body);
    m_loadingMore->setObjectName(QStringLiteral("pluff-unsplash-loading-more"));
    m_loadingMore->setAlignment(Qt::AlignCenter);
    m_loadingMore->hide();
    stack->addWidget(m_loadingMore);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 8, 20, 20);
    footer->setSpacing(10);
    footer->addStretch(1);
    m_status = new QLabel(body);
    m_status->setObjectName(QStringLiteral("pluff-unsplash-status"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_count = new QPushButton(body);
    m_count->setObjectName(QStringLiteral("pluff-unsplash-count"));
    m_count->setFlat(true);
    m_count->setAccessibleDescription(unsplashText("Show Selected", "VoiceOver hint: opens the list of picked Unsplash photos"));
    connect(m_count, &QPushButton::clicked, this, [this] { showSelection(); });
    m_deselect = new QToolButton(body);
    m_deselect->setObjectName(QStringLiteral("pluff-unsplash-deselect"));
    m_deselect->setIcon(symbolIcon("xmark.circle.fill"));
    m_deselect->setAutoRaise(true);
    m_deselect->setToolTip(unsplashText("Deselect All"));
    m_deselect->setAccessibleName(unsplashText("Deselect All"));
    connect(m_deselect, &QToolButton::clicked, this, [this] { m_model->deselectAll(&m_history); });
    m_cancel = new QPushButton(unsplashText("Cancel"), body);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model->cancelAdd(); });
    m_add = new QPushButton(body);
    m_add->setObjectName(QStringLiteral("pluff-unsplash-add"));
    m_add->setDefault(false);
    m_add->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, [this] { m_model->addPhotos(); });
    footer->addWidget(m_count);
    footer->addWidget(m_deselect);
    footer->addWidget(m_status, 0);
    footer->addWidget(m_cancel);
    footer->addWidget(m_add);
    stack->addLayout(footer);
    layout->addWidget(body, 1);

    m_preview = new UnsplashPreviewOverlay(*this, *m_thumbnails, body);
    m_selection = new UnsplashSelectionPopover(*this, *m_thumbnails);

    // Select All (the search field selects its text instead while it is edited), Deselect All,
    // and the window's own undo and redo.
    auto shortcut = [this](QList<QKeySequence> keys, std::function<void()> action) {
        auto* command = new QAction(this);
        command->setShortcuts(keys);
        command->setShortcutContext(Qt::WindowShortcut);
        connect(command, &QAction::triggered, this, std::move(action));
        addAction(command);
    };
    shortcut(QKeySequence::keyBindings(QKeySequence::SelectAll), [this] {
        if (QApplication::focusWidget() == m_searchField) return m_searchField->selectAll();
        m_model->selectAll();
    });
    shortcut(QKeySequence::keyBindings(QKeySequence::Undo), [this] {
        if (QApplication::focusWidget() == m_searchField) return m_searchField->undo();
        if (m_history.canUndo()) m_history.undo();
    });
    shortcut({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}, [this] {
        if (QApplication::focusWidget() == m_searchField) return m_searchField->redo();
        if (m_history.canRedo()) m_history.redo();
    });
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(640, 420);
    resize(900, 640);
    connect(m_model.get(), &UnsplashSearchModel::changed, this, [this] { refresh(); });
    qApp->installEventFilter(this);
    body->installEventFilter(this);
    refresh();
}

UnsplashWindow::~UnsplashWindow() {
    qApp->removeEventFilter(this);
    if (UnsplashSearchModel::open() == m_model.get()) UnsplashSearchModel::setOpen(nullptr);
}

QListView* UnsplashWindow::grid() const { return m_grid; }

bool UnsplashWindow::cropsThumbnails() const {
    return UserDefaults::shared().truthValue(QString::fromLatin1(unsplashCropThumbnailsKey)).value_or(true);
}

void UnsplashWindow::buildToolbar(QWidget* bar) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    m_searchField = new QLineEdit(bar);
    m_searchField->setObjectName(QStringLiteral("pluff-unsplash-search"));
    m_searchField->setPlaceholderText(unsplashText("Search Unsplash", "Placeholder of the Unsplash search field"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedWidth(240);
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model->setQuery(text);
        m_model->scheduleSearch();
    });
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] {
        m_model->setQuery(m_searchField->text());
        m_model->search();
        setFocus(Qt::OtherFocusReason); // editing ends, and the keys reach the window's commands
    });
    row->addWidget(m_searchField);
    row->addStretch(1);

    auto makeButton = [bar](const QString& label) {
        auto* button = new QToolButton(bar);
        button->setText(label);
        button->setToolTip(label);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setMenu(new QMenu(button));
        return button;
    };
    m_orientation = makeButton(unsplashText("Orientation", "Label for the Unsplash search's Any, Landscape, Portrait and Square choices"));
    m_sort = makeButton(unsplashText("Sort", "Label for the Unsplash search's Relevance and Newest choices"));
    m_color = makeButton(unsplashText("Color", "Label for the Unsplash search's colour filter"));
    auto* orientations = new QActionGroup(m_orientation);
    for (UnsplashOrientation option : allUnsplashOrientations) {
        QAction* action = m_orientation->menu()->addAction(title(option));
        action->setCheckable(true);
        action->setData(int(option));
        orientations->addAction(action);
        connect(action, &QAction::triggered, this, [this, option] {
            m_model->setOrientation(option);
            m_model->search();
        });
    }
    m_orientation->menu()->addSeparator();
    QAction* crop = m_orientation->menu()->addAction(
        unsplashText("Crop Thumbnails", "Unsplash search, Orientation menu: fill each thumbnail's cell instead of showing the photo's real shape"));
    crop->setObjectName(QStringLiteral("UnsplashCropThumbnails"));
    crop->setCheckable(true);
    connect(crop, &QAction::triggered, this, [this] {
        UserDefaults::shared().setValue(QString::fromLatin1(unsplashCropThumbnailsKey), !cropsThumbnails());
        refresh();
    });
    auto* sorts = new QActionGroup(m_sort);
    for (UnsplashSort option : allUnsplashSorts) {
        QAction* action = m_sort->menu()->addAction(title(option));
        action->setCheckable(true);
        action->setData(int(option));
        sorts->addAction(action);
        connect(action, &QAction::triggered, this, [this, option] {
            m_model->setSort(option);
            m_model->search();
        });
    }
    auto* colors = new QActionGroup(m_color);
    for (UnsplashColor option : allUnsplashColors) {
        QAction* action = m_color->menu()->addAction(swatchIcon(option, devicePixelRatioF()), title(option));
        action->setCheckable(true);
        action->setData(int(option));
        colors->addAction(action);
        connect(action, &QAction::triggered, this, [this, option] {
            m_model->setColor(option);
            m_model->search();
        });
    }
    row->addWidget(m_orientation);
    row->addWidget(m_sort);
    row->addWidget(m_color);
}

void UnsplashWindow::refresh() {
    const UnsplashSearchModel& model = *m_model;
    const bool enabled = model.isAvailable() && !model.isDownloading();
    m_searchField->setEnabled(model.isAvailable());
    for (QToolButton* button : {m_orientation, m_sort, m_color}) {
        for (QAction* action : button->menu()->actions()) {
            if (action->isSeparator()) continue;
            action->setEnabled(enabled);
            if (action->objectName() == QLatin1String("UnsplashCropThumbnails")) {
                action->setChecked(cropsThumbnails());
                continue;
            }
            const int value = action->data().toInt();
            action->setChecked(button == m_orientation ? value == int(model.orientation())
                               : button == m_sort      ? value == int(model.sort())
                                                       : value == int(model.color()));
        }
    }
    m_color->setIcon(swatchIcon(model.color(), devicePixelRatioF()));
    m_color->setIconSize(QSize(16, 16));

    // Content: busy, an explanation, or the grid.
    if (model.isSearching()) {
        m_content->setCurrentIndex(1);
    } else if (model.photos().empty()) {
        const char* symbol = model.error()            ? "exclamationmark.triangle"
                             : model.searchedQuery() ? "magnifyingglass"
                                                     : "photo.on.rectangle.angled";
        QColor faint = palette().color(QPalette::WindowText);
        faint.setAlphaF(0.2f);
        m_emptySymbol->setPixmap(symbolPixmap(symbol, QSize(90, 90), faint, devicePixelRatioF()));
        if (model.error())
            m_empty->setText(message(*model.error()));
        else if (model.searchedQuery())
            m_empty->setText(unsplashText("No photos found for “%1”.", "Unsplash search with no results. Placeholder is what was searched for.")
                                 .arg(*model.searchedQuery()));
        else
            m_empty->setText(unsplashText("Search Unsplash", "Placeholder of the Unsplash search field"));
        m_content->setCurrentIndex(0);
    } else {
        m_content->setCurrentIndex(2);
    }
    m_grid->follow();
    m_grid->setEnabled(!model.isDownloading());

    // Footer: the download's progress, else the pick count, else an error over shown results.
    const bool picked = !model.selection().empty() && !model.isDownloading();
    m_count->setVisible(picked);
    m_deselect->setVisible(picked);
    m_count->setText(selectedCountText(model.selection().size()));
    m_count->setAccessibleName(m_count->text());
    QString status;
    if (model.isDownloading())
        status = downloadingPhotosText(model.downloadingCount());
    else if (model.error() && !model.photos().empty())
        status = message(*model.error());
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    m_cancel->setVisible(model.isDownloading());
    m_add->setText(addPhotosTitle(model.selection().size()));
    m_add->setEnabled(!model.selection().empty() && !model.isDownloading());

    m_loadingMore->setVisible(model.isLoadingMore());
    m_preview->follow(m_client->network(), m_imageBase ? m_imageBase : unsplashImageBaseURL(unsplashSettings()));
    m_preview->setGeometry(m_preview->parentWidget()->rect());
    m_preview->setVisible(model.previewPhoto().has_value());
    if (m_preview->isVisible()) m_preview->raise();
    m_preview->update();
}

QWidget* UnsplashWindow::selectionPopover() const { return m_selection; }

void UnsplashWindow::showSelection() {
    if (m_selection->isVisible()) return m_selection->hide();
    m_selection->fill();
    const QPoint below = m_count->mapToGlobal(QPoint(0, 0));
    m_selection->move(below.x(), below.y() - m_selection->sizeHint().height() - 6);
    m_selection->show();
}

bool UnsplashWindow::handleKey(int key, bool typing) {
    UnsplashSearchModel& model = *m_model;
    const bool open = model.previewPhoto().has_value();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!open) return false;
        model.toggleSelection(*model.previewPhoto());
        return true;
    case Qt::Key_Space:
        if (!open && typing) return false;
        return model.togglePreview();
    case Qt::Key_Escape: return model.closePreview();
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (!open) return false;
        model.movePreview(-1);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (!open) return false;
        model.movePreview(1);
        return true;
    default: return false;
    }
}

bool UnsplashWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_preview->parentWidget()) {
        m_preview->setGeometry(m_preview->parentWidget()->rect());
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            const bool typing = QApplication::focusWidget() == m_searchField;
            // Deselect All (Ctrl+Alt+A), ahead of any view that would read the keys as text.
            if (key->key() == Qt::Key_A && chord == (Qt::ControlModifier | Qt::AltModifier)) {
                if (event->type() == QEvent::KeyPress) m_model->deselectAll(&m_history);
                event->accept();
                return true;
            }
            if (!chord) {
                if (event->type() == QEvent::ShortcutOverride) {
                    // Keys the table takes are not shortcuts elsewhere.
                    return false;
                }
                if (handleKey(key->key(), typing)) return true;
            }
        }
    } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        if (watched == this && isVisible())
            UserDefaults::shared().setValue(QString::fromLatin1(unsplashWindowFrameKey), saveGeometry());
    }
    return EscapeClosableWindow::eventFilter(watched, event);
}

void UnsplashWindow::closeEvent(QCloseEvent* event) {
    if (m_model->isDownloading()) {
        // The first close during an add stops the add; the window stays.
        m_model->cancelAdd();
        event->ignore();
        return;
    }
    m_model->cancelTasks();
    if (UnsplashSearchModel::open() == m_model.get()) UnsplashSearchModel::setOpen(nullptr);
    EscapeClosableWindow::closeEvent(event);
}

// MARK: - Controller

UnsplashWindowController& UnsplashWindowController::shared() {
    static UnsplashWindowController controller;
    return controller;
}

void UnsplashWindowController::show() {
    closeEffectPackPreview();
    if (m_window) {
        bringForward(*m_window);
        return;
    }
    auto* window = new UnsplashWindow({});
    QObject::connect(window, &EscapeClosableWindow::willClose, window, [window] { window->deleteLater(); });
    m_window = window;
    UnsplashSearchModel::setOpen(&window->model());
    const QByteArray frame = UserDefaults::shared().value(QString::fromLatin1(unsplashWindowFrameKey)).toByteArray();
    if (frame.isEmpty() || !window->restoreGeometry(frame)) {
        QWidget* main = nullptr;
        for (QWidget* candidate : QApplication::topLevelWidgets())
            if (candidate != window && candidate->isVisible() && candidate->objectName().startsWith(QLatin1String("pluff-main-window")))
                main = candidate;
        QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect visible = screen->availableGeometry();
            std::optional<Rect> mainFrame;
            if (main) {
                const QRect f = main->frameGeometry();
                mainFrame = Rect(f.x(), f.y(), f.width(), f.height());
            }
            const Rect placed = unsplashWindowFrame(Size{double(window->width()), double(window->height())}, mainFrame,
                                                    Rect(visible.x(), visible.y(), visible.width(), visible.height()));
            window->setGeometry(int(placed.origin.x), int(placed.origin.y), int(placed.size.width), int(placed.size.height));
        }
    }
    bringForward(*window);
    window->searchField()->setFocus();
}

} // namespace pluff
