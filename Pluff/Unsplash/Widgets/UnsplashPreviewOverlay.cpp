/*
 * Shows one photo enlarged and keeps panel, caption and picture in step with the search model.
 * Data enters through follow(), which compares the model's preview photo with the id last loaded,
 * starts or drops a transfer and ends in refresh(); loaded() and resizeEvent() end there too.
 * m_image and m_failed hold the load state between them: neither set while loading, the image once
 * decoded, the flag once it failed. Picture paints from that state and falls back on the shared
 * thumbnail cache. The constructor leaves the overlay hidden, and follow() changes what it holds,
 * not whether it is visible.
 */
#include "Pluff/Unsplash/Widgets/UnsplashPreviewOverlay.h"

#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Interface/Widgets/Spinner.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Preview/PreviewLayout.h"
#include "Pluff/Unsplash/UnsplashConfiguration.h"
#include "Pluff/Unsplash/UnsplashLayout.h"
#include "Pluff/Unsplash/Widgets/CreditLine.h"
#include "Pluff/Unsplash/Widgets/RoundedGround.h"
#include "Pluff/Unsplash/Widgets/UnsplashThumbnails.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace pluff {

// The picture area: the larger rendition, else the blurred thumbnail, else a faint placeholder.
class UnsplashPreviewOverlay::Picture final : public QWidget {
public:
    // Takes the overlay's m_hud as parent, so the panel has to be created before the picture.
    explicit Picture(UnsplashPreviewOverlay& overlay) : QWidget(overlay.m_hud), m_overlay(overlay) {
        // Presses on the picture go to the panel beneath it instead of stopping here.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& photo = m_overlay.m_model.previewPhoto();
        if (!photo) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        painter.setClipPath(clip);
        // The larger picture is stretched to the whole area without cropping, so its proportions
        // rely on the panel having been sized to the photo.
        if (!m_overlay.m_image.isNull()) return painter.drawImage(QRectF(rect()), m_overlay.m_image);
        const UnsplashThumbnail* cached = unsplashThumbnailCache().object(QString::fromStdString(photo->id));
        if (!cached) return painter.fillRect(rect(), QColor(255, 255, 255, 20));
        // The blur is made once per photo and kept, because this runs again on each repaint; the
        // id tells when the kept one belongs to another photo.
        if (m_blurredID != photo->id) {
            m_blurred = blurredImage(cached->image, 6);
            m_blurredID = photo->id;
        }
        drawImageFilling(painter, m_blurred, QRectF(rect()));
    }

private:
    UnsplashPreviewOverlay& m_overlay;
    QImage m_blurred;
    std::string m_blurredID;
};

UnsplashPreviewOverlay::UnsplashPreviewOverlay(UnsplashSearchModel& model, UnsplashThumbnailLoader& thumbnails,
                                               QWidget* parent)
    : QWidget(parent), m_model(model), m_thumbnails(thumbnails) {
    setObjectName(QStringLiteral("pluff-unsplash-preview"));
    m_hud = new RoundedGround({[](const QPalette&) { return QColor(0, 0, 0, 217); }, {}, 14}, this);
    m_hud->setObjectName(QStringLiteral("pluff-unsplash-preview-hud"));
    auto* column = new QVBoxLayout(m_hud);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    m_picture = new Picture(*this);
    // The picture takes what the margins, the gap and the 36-point caption leave: the panel's
    // height less 12 + 8 + 36 + 12 = 68, and its width less 24.
    column->addWidget(m_picture, 1);
    column->addWidget(buildCaption());

    // Over the picture: the spinner while it loads, or what went wrong.
    auto* over = new QVBoxLayout(m_picture);
    m_spinner = new Spinner(20, m_picture);
    m_spinner->setColor(Qt::white);
    m_failure = new QLabel(unsplashText("The larger picture couldn’t be loaded.", "Unsplash photo preview: its image failed to load"),
                           m_picture);
    m_failure->setObjectName(QStringLiteral("pluff-unsplash-preview-failure"));
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setStyleSheet(QStringLiteral("color: white; background: rgba(0, 0, 0, 140); border-radius: 6px; padding: 6px 10px;"));
    m_failure->setFont(textStyleFont(TextStyle::callout));
    // Equal stretches above and below centre whichever of the two is visible; the hidden one takes
    // no room in the layout.
    over->addStretch(1);
    over->addWidget(m_spinner, 0, Qt::AlignCenter);
    over->addWidget(m_failure, 0, Qt::AlignCenter);
    over->addStretch(1);
    // The thumbnail may arrive after the preview opened, so each loaded one repaints the picture,
    // which then looks in the cache again.
    connect(&m_thumbnails, &UnsplashThumbnailLoader::loaded, m_picture, [this] { m_picture->update(); });
    hide();
}

UnsplashPreviewOverlay::~UnsplashPreviewOverlay() = default;

QWidget* UnsplashPreviewOverlay::buildCaption() {
    auto* caption = new QWidget(m_hud);
    caption->setFixedHeight(36);
    auto* row = new QHBoxLayout(caption);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(10);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->setContentsMargins(0, 0, 0, 0);
    m_credit = new QLabel(caption);
    m_credit->setObjectName(QStringLiteral("pluff-unsplash-preview-credit"));
    m_credit->setTextFormat(Qt::RichText);
    m_credit->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    m_credit->setFont(textStyleFont(TextStyle::callout));
    m_credit->setStyleSheet(QStringLiteral("color: white;"));
    // QLabel opens no links by itself unless told to, so the activated link is handed to
    // openCreditLink() here.
    connect(m_credit, &QLabel::linkActivated, this, [](const QString& link) { openCreditLink(QUrl(link)); });
    m_size = new QLabel(caption);
    QFont digits = textStyleFont(TextStyle::callout);
    m_size->setFont(digits);
    m_size->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 166);"));
    lines->addWidget(m_credit);
    lines->addWidget(m_size);
    row->addLayout(lines, 1);
    m_select = new QToolButton(caption);
    m_select->setObjectName(QStringLiteral("pluff-unsplash-preview-select"));
    m_select->setAutoRaise(true);
    m_select->setIconSize(QSize(22, 22));
    m_select->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The photo is looked up at the click, not when the button is built, so the button acts on
    // whichever photo is previewed then, and does nothing when there is none.
    connect(m_select, &QToolButton::clicked, this, [this] {
        if (const auto& photo = m_model.previewPhoto()) m_model.toggleSelection(*photo);
    });
    row->addWidget(m_select);
    return caption;
}

QWidget* UnsplashPreviewOverlay::spinner() const { return m_spinner; }

// Can be called on each model change: while the id stays the same no transfer is started, not even
// after a failure. Without a preview photo the id is empty, which drops the picture and any
// running transfer.
void UnsplashPreviewOverlay::follow(QNetworkAccessManager& network, const std::optional<QUrl>& imageBase) {
    const auto& photo = m_model.previewPhoto();
    const std::string id = photo ? photo->id : std::string();
    if (id != m_loadedID) {
        m_loadedID = id;
        m_image = QImage();
        m_failed = false;
        // The old transfer goes before a new one starts, so its answer cannot be taken for the new
        // photo's picture.
        m_transfer.reset();
        if (photo && imageBase && hasOriginOf(photo->urls.regular, *imageBase))
            m_transfer = std::make_unique<Transfer>(network, QNetworkRequest(photo->urls.regular), TransferLimits{qint64(20) << 20},
                                                    [this](TransferResult result) { loaded(result); });
        else if (photo)
            m_failed = true; // a link off the image host is never fetched
    }
    // Runs for an unchanged photo too, since its selection or the download state may have changed.
    refresh();
}

void UnsplashPreviewOverlay::loaded(const TransferResult& result) {
    // release() empties m_transfer first, so a later follow() cannot delete the same transfer a
    // second time.
    m_transfer.release()->deleteLater(); // inside its own completion
    // A body that arrives but does not decode gives a null image and so counts as a failure, just
    // like a failed transfer.
    m_image = result.succeeded() ? QImage::fromData(result.body) : QImage();
    m_failed = m_image.isNull();
    refresh();
}

// The result is in the overlay's own coordinates, which are also those of its child m_hud, so
// refresh() can use it as geometry directly. Without a photo the size passed on is 0 by 0.
QRectF UnsplashPreviewOverlay::hudFrame() const {
    const auto& photo = m_model.previewPhoto();
    const Rect bounds(0, 0, width(), height());
    const Rect frame = unsplashPreviewHUDFrame(photo ? double(photo->width) : 0, photo ? double(photo->height) : 0, bounds, bounds);
    return QRectF(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
}

// Writes all that depends on the photo, the selection, the download and the load state, so callers
// set their state first and then call this. Without a photo the panel keeps its last contents.
void UnsplashPreviewOverlay::refresh() {
    const auto& photo = m_model.previewPhoto();
    if (!photo) return;
    m_hud->setGeometry(hudFrame().toRect());
    const QSettings& settings = unsplashSettings();
    const CreditText credit =
        unsplashCreditText(QString::fromStdString(photo->user.name), photo->user.links.html, unsplashHomeURL(settings));
    // The highlight colour is made half as bright again so that the links stand out on the dark
    // panel.
    m_credit->setText(creditHTML(credit, unsplashWebBaseURL(settings), palette().color(QPalette::Highlight).lighter(150).name()));
    m_credit->setToolTip(shownToolTip(plainText(credit)));
    m_size->setText(QString::fromStdString(pixelSizeText({photo->width, photo->height})));
    const bool selected = m_model.isSelected(*photo);
    m_select->setIcon(QIcon(selected ? symbolPixmap("checkmark.circle.fill", QSize(22, 22), palette().color(QPalette::Highlight),
                                                    devicePixelRatioF())
                                     : symbolPixmap("circle", QSize(22, 22), QColor(255, 255, 255, 191), devicePixelRatioF())));
    const QString label = selected ? unsplashText("Remove from Selection", "Unsplash photo preview: the button that picks or unpicks the photo")
                                   : unsplashText("Select", "Unsplash photo preview: the button that picks or unpicks the photo");
    m_select->setToolTip(label);
    m_select->setAccessibleName(label);
    // The selection cannot be changed from here while a download runs.
    m_select->setEnabled(!m_model.isDownloading());
    // Spinner and failure text exclude each other: loading shows the spinner, a failure the text,
    // a decoded picture neither.
    m_spinner->setVisible(m_image.isNull() && !m_failed);
    m_failure->setVisible(m_failed);
    m_picture->update();
}

// The position and the panel's geometry are both in overlay coordinates, so they compare directly.
// Accepting the event in either case keeps the press from going on to the parent.
void UnsplashPreviewOverlay::mousePressEvent(QMouseEvent* event) {
    // Clicks on the panel stay with it; a click beside it closes the preview.
    if (!m_hud->geometry().contains(event->position().toPoint())) m_model.closePreview();
    event->accept();
}

// The panel is in no layout of the overlay; its place is computed from the overlay's size, so it
// has to be set again here.
void UnsplashPreviewOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

} // namespace pluff
