/*
 * Shows an effect pack while it downloads and, once it is complete, lets the user try its effects
 * on the central model's images. EffectPackPreviewView::follow() turns the pack model's status
 * into the visible layer, and followCentral() mirrors the item list. A click on a SidebarStrip
 * tile puts the effect into the EffectsPreviewSettings, whose changed signal makes the large
 * picture and the strip images render again. The picture widgets share one path: feed() hands
 * PreviewData to an ImagePreviewGenerator, and its displayImageChanged signal repaints them.
 */
#include "Pluff/Inspector/Widgets/EffectPackPreview.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectPackPreviewModel.h"
#include "Pluff/Inspector/Widgets/EffectBrowserViews.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/InspectorSection.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/ProgressStyle.h"
#include "Pluff/Interface/Widgets/StripBar.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Model/Widgets/DropCard.h"
#include "Pluff/Params/EffectsPreviewSettings.h"
#include "Pluff/Preview/Widgets/PreviewRenderState.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Resize/ResizeImage.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVariantAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pluff {

// Scales the image to twice the view's height in pixels, then applies the effect to that copy, so
// the cost follows the view and not the source. Nothing comes back for an empty image, a missing
// effect or a height that isn't above zero.
std::optional<Image> renderSidebarPreview(const PreviewData& data) {
    // Written as !(height > 0) so that a NaN height is refused as well.
    if (data.image.isEmpty() || !(data.height > 0) || !data.effect) return std::nullopt;
    // A 400 x 300 image in a view 100 high gets 100 / 300 * 2 = 0.667 and becomes 267 x 200. There
    // is no upper limit, so an image 100 high is enlarged to 200 in the same view.
    const double scale = float(data.height / double(data.image.height()) * 2);
    // At least one pixel each way, as a very wide or very narrow image can round to 0 on its short
    // side.
    const PixelSize size{std::max<std::int64_t>(1, std::llround(data.image.width() * scale)),
                         std::max<std::int64_t>(1, std::llround(data.image.height() * scale))};
    const Image scaled = scaledTo(data.image, size);
    if (scaled.isEmpty()) return std::nullopt;
    return data.effect->apply(scaled, data.intensity);
}

namespace {

// The listed item with this identifier text.
ItemPtr itemWithID(const Model& model, const QString& id) {
    // A linear search comparing the ids as text, because that is the form in which the strip bar
    // hands them back.
    for (const ItemPtr& item : model.items())
        if (QString::fromStdString(item->id().text()) == id) return item;
    // The id can belong to an item that has left the list, so callers must check for null.
    return nullptr;
}

// The item's grid image, or the placeholder.
Image gridSource(ItemController* items) {
    const ItemPtr item = items ? items->item() : nullptr;
    if (item && item->gridImage()) return *item->gridImage();
    return effectPlaceholderSource();
}

} // namespace

// MARK: SidebarEffectView

SidebarEffectView::SidebarEffectView(EffectPtr effect, ItemController* items, QWidget* parent)
    : QAbstractButton(parent), m_effect(std::move(effect)), m_items(items) {
    setAccessibleName(m_effect ? QString::fromStdString(m_effect->name()) : tr("None"));
    setCursor(Qt::PointingHandCursor);
    // The None tile has no effect and gets no generator; it only ever paints the base picture.
    if (m_effect) {
        m_generator = std::make_unique<ImagePreviewGenerator<PreviewData>>(renderSidebarPreview);
        connect(m_generator.get(), &ImagePreviewPublisher::displayImageChanged, this, qOverload<>(&QWidget::update));
    }
    if (m_items)
        connect(m_items, &ItemController::itemChanged, this, [this] {
            // The base picture under the effect comes from the current item, so the tile repaints
            // at once, before a new render is ready.
            update();
            // A tile that hasn't been shown yet renders nothing here; its first showEvent() asks
            // with the item that is current by then.
            if (m_fed) feed();
        });
}

void SidebarEffectView::setSelected(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    update();
}

// Rendering starts with the first show, so creating a tile costs no render. Later shows keep the
// picture, since feed() has set m_fed.
void SidebarEffectView::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    if (!m_fed) feed();
}

// Asks for the tile's picture at full strength and at the height it has now, so its geometry must
// be set before the first show.
void SidebarEffectView::feed() {
    m_fed = true;
    if (m_generator) m_generator->setPreviewData(PreviewData{gridSource(m_items), m_effect, 1.0, double(height())});
}

void SidebarEffectView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool border = m_effect && m_effect->type() == EffectType::border;
    EffectTileLook look;
    look.name = accessibleName();
    // Borders get square corners, here and in the selection band below; other effects use the
    // theme's grid radius and a band radius of 7.
    look.radius = border ? 0 : PluffState::shared().theme().gridItemCornerRadius;
    look.selected = m_selected;
    look.nameBand = true;
    look.bandRadius = border ? 0 : 7;
    look.innerLine = true;
    std::optional<QImage> overlay;
    if (m_generator && m_generator->displayImage()) {
        // If the conversion throws, the overlay stays unset and the tile still shows its base
        // picture.
        try {
            overlay = toQImage(*m_generator->displayImage());
        } catch (const std::exception&) {
        }
    }
    // The margins take 6 off both sides, so a square tile stays square: 100 x 100 gives 94 x 94 at
    // (3, 1), with more room below than above.
    paintEffectTile(painter, QRectF(rect()).adjusted(3, 1, -3, -5), effectBasePicture(m_items), overlay, look, palette(), font());
}

// MARK: SidebarStrip

SidebarStrip::SidebarStrip(Qt::Orientation axis, ItemController* items, SoundPlayerFunction play, QWidget* parent)
    : QWidget(parent), m_axis(axis), m_items(items), m_play(std::move(play)), m_scroll(new QScrollArea),
      m_content(new QWidget) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(m_content);
    // layOut() sets the content's size itself; a resizable scroll area would resize it to the
    // viewport.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(axis == Qt::Vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(axis == Qt::Vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll);
}

void SidebarStrip::setEffects(std::vector<EffectPtr> effects) {
    m_effects = std::move(effects);
    rebuild();
}

void SidebarStrip::setFilter(const QString& filter) {
    m_filter = filter;
    rebuild();
}

void SidebarStrip::setShowsNone(bool showsNone) {
    m_showsNone = showsNone;
    rebuild();
}

// Marks the tile for an effect chosen elsewhere. It emits nothing and plays no sound, which is
// what ends the round trip from choose() through the settings and back here.
void SidebarStrip::setSelectedEffect(const EffectPtr& effect) {
    // Effects are compared by id, not by pointer, so another object for the same effect changes
    // nothing; null means None and equals only null.
    if ((!effect && !m_selection) || (effect && m_selection && effect->id() == m_selection->id())) return;
    m_selection = effect;
    for (SidebarEffectView* tile : m_tiles)
        tile->setSelected(tile->effect() ? m_selection && tile->effect()->id() == m_selection->id() : !m_selection);
}

// The user's own choice: unlike setSelectedEffect() it emits and plays the tap sound, even when
// the tile was selected already.
void SidebarStrip::choose(const EffectPtr& effect) {
    m_selection = effect;
    for (SidebarEffectView* tile : m_tiles)
        tile->setSelected(tile->effect() ? m_selection && tile->effect()->id() == m_selection->id() : !m_selection);
    emit selectionChanged(effect);
    playEffectTap(m_play);
}

// Makes all tiles anew from the effects, the filter and the None setting. m_selection is kept
// apart from the tiles, so the selection survives, even while the filter hides its tile.
void SidebarStrip::rebuild() {
    for (SidebarEffectView* tile : m_tiles) delete tile;
    m_tiles.clear();
    std::vector<EffectPtr> shown;
    const QString filter = m_filter.toLower();
    for (const auto& effect : m_effects)
        if (filter.isEmpty() || QString::fromStdString(effect->name()).toLower().contains(filter)) shown.push_back(effect);
    // The names are compared as plain strings, so capitals sort before small letters: "Zoom" comes
    // before "blur". Effects with equal names keep the order they were given in.
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    // None goes in after the sort because the comparison dereferences its effects and would fail
    // on null. While a filter is set, None isn't offered.
    if (m_showsNone && m_filter.isEmpty()) shown.insert(shown.begin(), nullptr);
    for (const auto& effect : shown) {
        auto* tile = new SidebarEffectView(effect, m_items, m_content);
        tile->setSelected(effect ? m_selection && effect->id() == m_selection->id() : !m_selection);
        connect(tile, &QAbstractButton::clicked, this, [this, effect] { choose(effect); });
        m_tiles.push_back(tile);
    }
    // Placed before they are shown: in a visible strip show() leads to showEvent(), whose feed()
    // reads the tile's height.
    layOut();
    for (SidebarEffectView* tile : m_tiles) tile->show();
}

void SidebarStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void SidebarStrip::layOut() {
    // At least 1, so a strip without a useful width never gives tiles a zero or negative side.
    const int side = std::max(1, int(std::floor(tileSide(width()))));
    if (m_axis == Qt::Vertical) {
        const int gridWidth = side * 3 + 5 * 2;
        // Centres the three columns but keeps 6 at the left. With a width of 360 and a side of 100
        // the grid is 310 wide and starts at 25.
        const int left = std::max(6, (width() - gridWidth) / 2);
        // Rounds up to whole rows: 7 tiles give (7 + 2) / 3 = 3 rows, 6 tiles give 2.
        const int rows = int((m_tiles.size() + 2) / 3);
        // With a side of 100 and a left edge of 25, tile 4 falls in column 1 of row 1, at (130,
        // 111).
        for (std::size_t i = 0; i < m_tiles.size(); ++i)
            m_tiles[i]->setGeometry(left + int(i % 3) * (side + 5), 6 + int(i / 3) * (side + 5), side, side);
        // 6 above and 6 below the rows, with gaps of 5 between them: 3 rows of 100 need 12 + 300 +
        // 10 = 322. Without tiles the height is 0, so there is nothing to scroll.
        m_content->resize(width(), rows > 0 ? 12 + rows * side + (rows - 1) * 5 : 0);
    } else {
        // A single row with no margins; the strip scrolls sideways when the tiles don't fit.
        for (std::size_t i = 0; i < m_tiles.size(); ++i) m_tiles[i]->setGeometry(int(i) * (side + 5), 0, side, side);
        m_content->resize(int(m_tiles.size()) * (side + 5), side);
    }
}

// MARK: ImagePreview

ImagePreview::ImagePreview(ItemController* items, EffectsPreviewSettings* effects, QWidget* parent)
    : QWidget(parent), m_items(items), m_effects(effects), m_generator([](const PreviewData& data) -> std::optional<Image> {
          // Without an effect the picture is only scaled, and here never enlarged: an image 3000
          // high in a view 600 high gets 1200 / 3000 = 0.4, while one 500 high keeps its size.
          if (!data.effect) {
              if (data.image.isEmpty() || !(data.height > 0)) return std::nullopt;
              const double scale = std::min(1.0, data.height * 2 / double(data.image.height()));
              return scaledTo(data.image, {std::max<std::int64_t>(1, std::llround(data.image.width() * scale)),
                                           std::max<std::int64_t>(1, std::llround(data.image.height() * scale))});
          }
          return renderSidebarPreview(data);
      }) {
    connect(&m_generator, &ImagePreviewPublisher::displayImageChanged, this, qOverload<>(&QWidget::update));
    if (m_items) connect(m_items, &ItemController::itemChanged, this, &ImagePreview::feed);
    // Queued, so that feed() reads the effect stack from the event loop and not in the middle of
    // the settings' signal.
    if (m_effects) connect(m_effects, &EffectsPreviewSettings::changed, this, [this] { QMetaObject::invokeMethod(this, &ImagePreview::feed, Qt::QueuedConnection); });
}

void ImagePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The render size follows the view's height, so a new size needs a new render.
    feed();
}

void ImagePreview::feed() {
    const ItemPtr item = m_items ? m_items->item() : nullptr;
    // Without an item or a height nothing is asked, and the generator is left as it was.
    if (!item || height() <= 0) return;
    Image source;
    try {
        source = Image::load(item->volatileURL()->tmpURL()); // decoded when the render runs
    } catch (const std::exception&) {
        // When the full image can't be opened, the item's smaller grid image stands in, or the
        // placeholder if it has none.
        source = gridSource(m_items);
    }
    m_generator.setPreviewData(
        PreviewData{source, m_effects ? m_effects->currentEffectStack() : nullptr, 1.0, double(height())});
}

void ImagePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), PluffState::shared().theme().editorBackgroundColor);
    // Until the first render arrives only the background shows.
    if (!m_generator.displayImage()) return;
    QImage picture;
    try {
        picture = toQImage(*m_generator.displayImage());
    } catch (const std::exception&) {
        return;
    }
    if (picture.isNull()) return;
    // The picture fits within 90 percent of the view. In a view of 1000 x 600 the box is 900 x
    // 540, so a 1600 x 1200 picture is drawn 720 x 540 at (140, 30).
    const QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(size()) * 0.9, Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture);
}

// MARK: EffectPackPreviewView

namespace {

// The download view's fade-out: its opacity, and a scale about its centre; what grows past the
// view's edges is cut off there.
class ZoomFadeEffect : public QGraphicsOpacityEffect {
public:
    using QGraphicsOpacityEffect::QGraphicsOpacityEffect;
    double scale() const { return m_scale; }
    void setScale(double scale) {
        m_scale = scale;
        update();
    }

protected:
    void draw(QPainter* painter) override {
        // At normal size the base class does the whole job; the pixmap path below is needed only
        // while zooming.
        if (m_scale == 1) return QGraphicsOpacityEffect::draw(painter);
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (picture.isNull()) return;
        // The device independent size is needed because on a screen with a pixel ratio of 2 the
        // pixmap has twice as many pixels as the view has points, which would move the centre.
        const QPointF centre = QRectF(QPointF(offset), picture.deviceIndependentSize()).center();
        painter->save();
        // Drawing here bypasses the base class, so the effect's opacity has to be applied by hand,
        // on top of the painter's own.
        painter->setOpacity(painter->opacity() * opacity());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Moves the centre to the origin, scales and moves back, so the centre stays put. At scale
        // 3 a view 400 wide has its left edge drawn at 200 - 3 * 200 = -400.
        painter->translate(centre);
        painter->scale(m_scale, m_scale);
        painter->translate(-centre);
        painter->drawPixmap(offset, picture);
        painter->restore();
    }

private:
    double m_scale = 1;
};

// The theme's editor background, light or dark.
class EditorBackground : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), PluffState::shared().theme().editorBackgroundColor);
    }
};

// One image of the strip under the pack preview's image: the item's list thumbnail with the
// previewed effect at full strength, filling a square cell.
class StripImageView : public QWidget {
public:
    StripImageView(ItemPtr item, EffectsPreviewSettings* effects, int side)
        : m_item(std::move(item)), m_effects(effects), m_generator(renderSidebarPreview) {
        // Must come before feed() below, which passes the widget's height on to the render.
        setFixedSize(side, side);
        setAccessibleName(QString::fromStdString(m_item->originalName()));
        connect(&m_generator, &ImagePreviewPublisher::displayImageChanged, this, qOverload<>(&QWidget::update));
        if (m_effects)
            connect(m_effects, &EffectsPreviewSettings::changed, this,
                    [this] { QMetaObject::invokeMethod(this, [this] { feed(); }, Qt::QueuedConnection); });
        feed();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), PluffState::shared().theme().editorBackgroundColor);
        QImage picture;
        try {
            // The effect is checked too, because the generator may still hold a render after the
            // effect was set to None. In that case, and before the first render is ready, the
            // plain grid image shows.
            if (m_generator.displayImage() && effect()) picture = toQImage(*m_generator.displayImage());
            else if (m_item->gridImage()) picture = toQImage(*m_item->gridImage());
        } catch (const std::exception&) {
            return;
        }
        if (picture.isNull()) return;
        // Filled: the middle of the picture, cut to the square.
        const QSizeF filled = QSizeF(picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        // A 300 x 200 picture in a 60 x 60 cell grows to 90 x 60 and starts at x = -15, so 15 is
        // cut off on either side.
        const QRectF target(QPointF((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
    }

private:
    std::shared_ptr<const Effect> effect() const { return m_effects ? m_effects->currentEffectStack() : nullptr; }
    void feed() {
        const auto shown = effect();
        if (shown && m_item->gridImage()) m_generator.setPreviewData(PreviewData{*m_item->gridImage(), shown, 1.0, double(height())});
        // Needed even when nothing was asked for: going back to None must replace the render with
        // the plain grid image.
        update();
    }

    ItemPtr m_item;
    QPointer<EffectsPreviewSettings> m_effects;
    ImagePreviewGenerator<PreviewData> m_generator;
};

} // namespace

// Builds both layers once, the finished row and the download view, in the same grid cell. Later
// changes only show, hide or update them, through follow() and followCentral().
EffectPackPreviewView::EffectPackPreviewView(EffectPackPreviewModel& model, Model& central, DragSession& session,
                                             std::function<void(bool)> close, SoundPlayerFunction play, QWidget* parent)
    : QWidget(parent), m_model(&model), m_central(&central), m_items(&central.previewItemController()),
      m_effects(&central.effectsPreview()), m_close(std::move(close)), m_download(new QWidget), m_text(new QLabel),
      m_progress(new PluffProgressStyle), m_cancel(new QPushButton(tr("Cancel"))), m_spinner(new QProgressBar),
      m_row(new QWidget), m_image(new ImagePreview(m_items, m_effects)), m_placeholder(new DropImagesPlaceholder(session)),
      m_strip(new SidebarStrip(Qt::Vertical, m_items, std::move(play))) {
    setObjectName(QStringLiteral("pluff-effect-pack-preview"));
    setAutoFillBackground(true);
    auto* stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    // The row shown once the pack is ready: the image, a divider, the side panel.
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The image pane: on the editor background, the drop card or the image.
    auto* pane = new EditorBackground;
    auto* paneLayout = new QGridLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    // Under the image, the strip of the list's images with the previewed effect; the current one
    // is selected, a click makes another current, "+" adds images.
    m_images = new StripBar(
        [this](const QString& id) -> QWidget* {
            const ItemPtr item = m_central ? itemWithID(*m_central, id) : nullptr;
            // Leaves 10 of the bar's height free: a bar of 70 gives cells of 60.
            const int side = int(PluffState::shared().theme().stripBarHeight) - 10;
            // An item can be gone by the time its cell is made; an empty widget takes its place,
            // as StripImageView uses its item without a check.
            if (!item) return new QWidget;
            return new StripImageView(item, m_effects, side);
        },
        &PluffState::shared());
    m_images->setObjectName(QStringLiteral("pluff-pack-preview-images"));
    m_images->setFixedHeight(int(PluffState::shared().theme().stripBarHeight));
    auto* imageColumn = new QWidget;
    auto* imageLayout = new QVBoxLayout(imageColumn);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    imageLayout->setSpacing(0);
    imageLayout->addWidget(m_image, 1);
    imageLayout->addWidget(m_images);
    m_imageColumn = imageColumn;
    paneLayout->addWidget(imageColumn, 0, 0);
    // In the same cell as the image column; followCentral() decides which of them is visible.
    paneLayout->addWidget(m_placeholder, 0, 0);
    row->addWidget(pane, 1);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    row->addWidget(divider);
    auto* strip = new QWidget;
    auto* stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->addWidget(m_strip);
    m_strip->setMinimumHeight(300);
    // Expanded by default; the flag's key has no pack name in it, so it holds across packs.
    const QString titleKey = QStringLiteral("Previewing %@");
    // Written only when the key is missing, so a section the user has collapsed stays collapsed.
    if (!UserDefaults::shared().contains(inspectorSectionExpandedKey(titleKey)))
        UserDefaults::shared().setValue(inspectorSectionExpandedKey(titleKey), true);
    auto* section = new EnabledActionItem(titleKey, tr("Apply styles to the image"),
                                          QString::fromStdString(PluffState::shared().theme().sidebarIconCameraFilters),
                                          strip);
    // sidePanelTitle() and follow() cast this back to EnabledActionItem without a check, so
    // nothing of another type may be stored here.
    m_section = section;
    auto* panel = new QWidget;
    panel->setFixedWidth(360);
    panel->setAutoFillBackground(true);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(section);
    panelLayout->addStretch();
    row->addWidget(panel);
    stack->addWidget(m_row, 0, 0);

    // The download view: text, ring, Cancel.
    auto* download = new QVBoxLayout(m_download);
    download->setSpacing(25);
    download->addStretch();
    QFont textFont = m_text->font();
    textFont.setPixelSize(18);
    m_text->setFont(textFont);
    m_text->setContentsMargins(20, 20, 20, 20);
    // Secondary text on the editor's background, light or dark.
    const QColor editor = PluffState::shared().theme().editorBackgroundColor;
    QPalette textPalette = m_text->palette();
    // A background with a lightness below 0.5 gets white text at 140 / 255, about 55 percent; a
    // lighter one gets black at about half strength.
    const QColor secondary = editor.lightnessF() < 0.5 ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
    textPalette.setColor(QPalette::WindowText, secondary);
    // The label draws with WindowText and the Cancel button with ButtonText, so the shared palette
    // sets both.
    textPalette.setColor(QPalette::ButtonText, secondary);
    m_text->setPalette(textPalette);
    m_text->setAlignment(Qt::AlignCenter);
    // The model's text is shown as it is, even if it contains characters that look like markup.
    m_text->setTextFormat(Qt::PlainText);
    download->addWidget(m_text, 0, Qt::AlignHCenter);
    download->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_cancel->setFlat(true);
    m_cancel->setPalette(textPalette);
    download->addWidget(m_cancel, 0, Qt::AlignHCenter);
    download->addStretch();
    // follow(), downloadZoom() and progressOpacity() cast these two graphics effects to the exact
    // types set here; a change of type has to be made there too.
    m_download->setGraphicsEffect(new ZoomFadeEffect(m_download));
    m_progress->setGraphicsEffect(new QGraphicsOpacityEffect(m_progress));
    // Added after the row, and so stacked above it in the shared cell; the spinner comes last and
    // lies on top of both.
    stack->addWidget(m_download, 0, 0);

    static_cast<QProgressBar*>(m_spinner)->setRange(0, 0); // busy
    m_spinner->setFixedWidth(120);
    stack->addWidget(m_spinner, 0, 0, Qt::AlignCenter);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_model) m_model->closeEffectPackPreview();
        if (m_close) m_close(true);
    });
    // The strip never touches the pictures itself: it changes the settings, and their changed
    // signal reaches the image, the strip images and the strip's own selection.
    connect(m_strip, &SidebarStrip::selectionChanged, this, [this](const EffectPtr& effect) {
        if (m_effects) m_effects->setCurrentEffectStack(effect);
    });
    if (m_effects)
        connect(m_effects, &EffectsPreviewSettings::changed, this, [this] {
            QMetaObject::invokeMethod(this, [this] {
                if (m_effects) m_strip->setSelectedEffect(m_effects->currentEffectStack());
            }, Qt::QueuedConnection);
        });
    connect(&model, &EffectPackPreviewModel::changed, this, &EffectPackPreviewView::follow);
    connect(&central, &Model::splitImagePreviewChanged, this, &EffectPackPreviewView::followCentral);
    connect(&central, &Model::itemsChanged, this, &EffectPackPreviewView::followCentral);
    connect(&central, &Model::itemChanged, this, &EffectPackPreviewView::followCentral);
    connect(m_images, &StripBar::selectionChanged, this, [this](const QString& id) {
        if (!m_central) return;
        // Looked up again by id, since the strip bar knows only the text of the ids.
        if (const ItemPtr item = itemWithID(*m_central, id)) m_central->select(item);
    });
    // The signals report later changes only, so the present state of the settings and both models
    // is taken over once here.
    if (m_effects) m_strip->setSelectedEffect(m_effects->currentEffectStack());
    follow();
    followCentral();
}

// Brings the pane in line with the central model: the drop card without items, the image column
// with items while the split preview is open, and otherwise just the background.
void EffectPackPreviewView::followCentral() {
    if (!m_central) return;
    const bool empty = m_central->items().empty();
    m_placeholder->setVisible(empty);
    m_imageColumn->setVisible(!empty && m_central->splitPreviewOpen());
    QStringList ids;
    for (const ItemPtr& item : m_central->items()) ids << QString::fromStdString(item->id().text());
    // Replaced only when an id or the order differs, so a mere change of selection doesn't hand
    // the bar a new list.
    if (ids != m_images->items()) m_images->setItems(ids);
    const ItemPtr current = m_central->item();
    // Set after the items, so that the selected id is one the bar already has.
    m_images->setSelection(current ? std::optional(QString::fromStdString(current->id().text())) : std::nullopt);
}

void EffectPackPreviewView::setAddImagesAction(std::function<void()> action) { m_images->setAddAction(std::move(action)); }

void EffectPackPreviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_started && m_model) {
        // Set before the call, so showing the view again, even from within download(), doesn't
        // start a second one.
        m_started = true;
        m_model->download();
    }
}

QString EffectPackPreviewView::sidePanelTitle() const {
    return static_cast<EnabledActionItem*>(m_section)->header()->label()->property("shownTitle").toString();
}

double EffectPackPreviewView::progressFraction() const { return m_progress->percent(); }

double EffectPackPreviewView::progressOpacity() const {
    return static_cast<QGraphicsOpacityEffect*>(m_progress->graphicsEffect())->opacity();
}

double EffectPackPreviewView::downloadZoom() const {
    return static_cast<ZoomFadeEffect*>(m_download->graphicsEffect())->scale();
}

// Derives the whole view from the model's current status. It runs on each change the model
// reports, often with the same status, so its steps must bear repeating.
void EffectPackPreviewView::follow() {
    if (!m_model) return;
    const DownloadStatus status = m_model->status();
    const bool completed = status == DownloadStatus::completed;
    QPalette shown = palette();
    // The view fills its own background with this colour: the editor's during the download, none
    // once the row is up.
    shown.setColor(QPalette::Window,
                   completed ? QColor(Qt::transparent) : PluffState::shared().theme().editorBackgroundColor);
    setPalette(shown);
    m_text->setText(m_model->text());
    m_progress->setProgress(m_model->fractionCompleted());
    m_spinner->setVisible(status == DownloadStatus::decompress);
    m_row->setVisible(completed);

    // On decompress the download view grows to three times its size and fades out, easing out.
    // The progress picture meanwhile pulses between full and 0.4 opacity, 0.3 s each way, until the
    // view goes.
    auto* fade = static_cast<ZoomFadeEffect*>(m_download->graphicsEffect());
    auto* pulse = static_cast<QGraphicsOpacityEffect*>(m_progress->graphicsEffect());
    // The flag lets the animations start once, however many changes arrive during decompress.
    if (status == DownloadStatus::decompress && !m_fadedOut) {
        m_fadedOut = true;
        auto* pulsing = new QVariantAnimation(this);
        pulsing->setObjectName(QStringLiteral("ringPulse"));
        pulsing->setDuration(600);
        pulsing->setStartValue(0.0);
        pulsing->setEndValue(1.0);
        // Loops without end, so it has to be stopped further down when the status moves on.
        pulsing->setLoopCount(-1);
        connect(pulsing, &QVariantAnimation::valueChanged, pulse, [pulse](const QVariant& value) {
            const double cycle = value.toDouble();
            // Folds the cycle into a rise and a fall: 0.25 gives 0.5 and an opacity of 0.7, 0.5
            // gives 1 and 0.4, and 0.75 is back at 0.7.
            const double way = cycle < 0.5 ? cycle * 2 : 2 - cycle * 2;
            pulse->setOpacity(1 - 0.6 * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(way));
        });
        pulsing->start(QAbstractAnimation::DeleteWhenStopped);
        auto* animation = new QVariantAnimation(this);
        animation->setObjectName(QStringLiteral("downloadFade"));
        animation->setDuration(350);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation, &QVariantAnimation::valueChanged, fade, [fade](const QVariant& value) {
            // The value is already eased: halfway, at 175 ms, it is 0.875, which gives an opacity
            // of 0.125 and a scale of 2.75.
            const double progress = value.toDouble();
            fade->setOpacity(1 - progress);
            fade->setScale(1 + 2 * progress);
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // The animation is found by its name and not through a stored pointer, because it deletes
    // itself once stopped.
    if (status != DownloadStatus::decompress)
        if (auto* pulsing = findChild<QVariantAnimation*>(QStringLiteral("ringPulse"), Qt::FindDirectChildrenOnly))
            pulsing->stop();
    if (status == DownloadStatus::failed) {
        // regression: a failure after the fade-out left "Download Failed" invisible.
        for (auto* animation : findChildren<QVariantAnimation*>(Qt::FindDirectChildrenOnly)) animation->stop();
        fade->setOpacity(1);
        fade->setScale(1);
        pulse->setOpacity(1);
    }
    m_download->setVisible(!completed);

    const auto pack = m_model->pack();
    const QString name = pack ? QString::fromStdString(pack->name()) : QString();
    //: The title of the pack preview's side panel; the pack's name follows.
    const QString title = tr("Previewing %1").arg(name);
    auto* section = static_cast<EnabledActionItem*>(m_section);
    // Kept as a property as well, which is where sidePanelTitle() reads the title from.
    section->header()->label()->setProperty("shownTitle", title);
    section->header()->label()->setContent(QString::fromStdString(PluffState::shared().theme().sidebarIconCameraFilters),
                                           title);
    if (completed && pack && m_strip->tiles().size() != pack->effects().size())
        m_strip->setEffects({pack->effects().begin(), pack->effects().end()});
}

} // namespace pluff
