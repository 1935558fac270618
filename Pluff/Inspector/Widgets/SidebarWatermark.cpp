/*
 * Edits one watermark out of the stored list and draws a preview of them all. The strip's
 * callbacks add, copy, remove or select watermarks, and the controls below change the selected
 * one; both load the list, change it, store it and call refresh(). m_selectedId ties them
 * together, and edited() turns it into a watermark even when the id matches nothing. Rendering is
 * kept apart from refresh(): a timer collects the requests, and a preview that can't be seen is
 * only marked stale.
 */
#include "Pluff/Inspector/Widgets/SidebarWatermark.h"

#include "Pluff/Inspector/SectionEdits.h"
#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Inspector/Widgets/RenameTokenEditor.h"
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Inspector/Widgets/TemplateTagFields.h"
#include "Pluff/Inspector/Widgets/WatermarkNumberField.h"
#include "Pluff/Inspector/Widgets/WatermarkPickers.h"
#include "Pluff/Inspector/Widgets/WatermarkPreview.h"
#include "Pluff/Inspector/Widgets/WatermarkStrip.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/Uuid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QLayout>
#include <QVBoxLayout>

#include <span>

namespace pluff {

namespace {

UserDefaults& orShared(UserDefaults* defaults) { return defaults ? *defaults : UserDefaults::shared(); }

QWidget* row(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    return box;
}

// A view without a copy: it is valid only while the byte array lives unchanged, so it is passed
// straight into a call and not kept.
std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

} // namespace

// A missing store or settings object falls back to the shared one, while `items` may stay null,
// which leaves the preview without a picture and the image width unknown. The strip and the
// preview get the same store that the edits use, so they find the images added here.
SidebarWatermark::SidebarWatermark(UserDefaults* defaults, PluffState* state, ItemController* items, Watermarks* store,
                                   QWidget* parent)
    : EnabledActionItem(SectionLayout::title(Section::watermark), tr("Add a watermark to the image"),
                        QString::fromStdString(state ? state->theme().sidebarIconWatermark
                                                     : PluffTheme::light().sidebarIconWatermark),
                        new QWidget, nullptr, defaults, parent),
      m_settings(orShared(defaults)), m_store(store ? *store : Watermarks::shared()), m_items(items),
      m_previewTimer(new QTimer(this)), m_textEditor(new RenameTokenEditorController(this)),
      m_strip(new WatermarkStrip(
          {
              [this](const std::string& id) { select(id); },
              [this](const std::string& id, const Image& image, const QByteArray& bytes, const QString& name) {
                  replace(id, image, bytes, name);
              },
              [this](const Image& image, const QByteArray& bytes, const QString& name) { add(image, bytes, name); },
              [this] { addText(); },
              [this](const std::string& id) { duplicate(id); },
              [this](const std::string& id) { remove(id); },
          },
          &m_store)),
      m_text(new TextTagField(tr("Watermark text"), tr("Watermark text"), m_textEditor, &m_settings)),
      m_font(new WatermarkFontPicker), m_color(new WatermarkColorButton), m_weight(new WatermarkFontWeightPicker),
      m_size(new WatermarkNumberField(1, 100)), m_inset(new WatermarkNumberField(0, 2000)),
      m_unit(new WatermarkInsetUnitPicker), m_preview(new WatermarkPreview), m_opacity(new DoubleSlider(0, 1)),
      m_opacityText(new QLabel), m_sizeCaption(new QLabel(tr("% of width"))) {
    QWidget* content = contentArea()->layout()->itemAt(0)->widget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_preview->setStore(&m_store);
    // With a zero interval the timeout comes once control is back in the event loop. Starting a
    // running timer only restarts it, so several changes made in one go end in a single rendering.
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(0);
    connect(m_previewTimer, &QTimer::timeout, this, &SidebarWatermark::renderPreview);
    // The picture is rendered on the main thread: only while it can be seen (a collapsed or
    // hidden section renders it when it opens), so a launch does not wait for it.
    m_preview->installEventFilter(this);

    // The caption's own width is ignored by the layout, so a long translation can't widen the
    // sidebar.
    m_sizeCaption->setMinimumWidth(0);
    m_sizeCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_opacity->setFixedHeight(20);
    m_opacityText->setFont(textStyleFont(TextStyle::caption));
    m_opacityText->setFixedWidth(29);
    m_opacityText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Within the constructor's body this hides the member add(); the strip's callback in the
    // initializer list still means the member. Text-only rows go into both lists, since
    // rowTitles() walks all rows and refresh() switches only the text ones.
    auto add = [&](const QString& title, QWidget* control, bool textOnly = false) {
        auto* field = new ActionField(title, 96, control);
        layout->addWidget(field);
        m_rows.push_back(field);
        if (textOnly) m_textRows.push_back(field);
    };
    add(tr("Watermarks"), m_strip);
    add(tr("Text"), m_text, true);
    add(tr("Font"), row({m_font, m_color}, 8), true);
    add(tr("Weight"), m_weight, true);
    add(tr("Size"), row({m_size, m_sizeCaption}, 6));
    QWidget* insetRow = row({m_inset, m_unit}, 6);
    static_cast<QHBoxLayout*>(insetRow->layout())->addStretch();
    add(tr("Inset"), insetRow);
    add(tr("Position"), m_preview);
    add(tr("Opacity"), row({m_opacity, m_opacityText}, 6));

    connect(m_text, &TextTagField::textEdited, this,
            [this](const QString& text) { edit([&](WatermarkParams& w) { w.text = text.toStdString(); }); });
    // These two pickers send back a whole watermark instead of one value, so they bypass edit().
    // They work on the copy that refresh() last gave them.
    connect(m_font, &WatermarkFontPicker::watermarkEdited, this, &SidebarWatermark::setSelectedWatermark);
    connect(m_weight, &WatermarkFontWeightPicker::watermarkEdited, this, &SidebarWatermark::setSelectedWatermark);
    connect(m_color, &WatermarkColorButton::colorEdited, this,
            [this](const Color& color) { edit([&](WatermarkParams& w) { w.color = color; }); });
    connect(m_size, &WatermarkNumberField::lengthEdited, this,
            [this](double size) { edit([&](WatermarkParams& w) { w.size = size; }); });
    connect(m_inset, &WatermarkNumberField::lengthEdited, this,
            [this](double inset) { edit([&](WatermarkParams& w) { w.inset = inset; }); });
    connect(m_unit, &WatermarkInsetUnitPicker::unitChosen, this, [this](WatermarkInsetUnit unit) {
        // The image width goes along with the unit so that the inset can be carried over between
        // units; it is empty when no image with a known width is open.
        const std::optional<double> width = imageWidth();
        edit([&](WatermarkParams& w) { w.setInsetUnit(unit, width); });
    });
    connect(m_preview, &WatermarkPreview::locationChosen, this,
            [this](WatermarkLocation location) { edit([&](WatermarkParams& w) { w.location = location; }); });
    connect(m_opacity, &DoubleSlider::valueMoved, this,
            [this](double opacity) { edit([&](WatermarkParams& w) { w.opacity = opacity; }); });
    connect(&m_settings, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey)) refresh();
    });
    if (m_items) {
        // A new picture needs a new preview even though the watermarks are the same, so the
        // comparison in refreshPreview() is skipped.
        connect(m_items, &ItemController::itemChanged, this, [this] {
            refreshPreview(storedWatermarks(), true);
        });
    }
    refresh();
    // No palette change need arrive after construction, so one is made up here to give the size
    // caption its secondary colour from the start.
    QEvent paletteChange(QEvent::PaletteChange);
    changeEvent(&paletteChange);
}

void SidebarWatermark::changeEvent(QEvent* event) {
    EnabledActionItem::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Starts from the section's own palette each time, so repeated changes don't fade the
        // colour further. Only the caption's palette is set, which does not bring this event back
        // to the section.
        QPalette secondary = palette();
        secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
        m_sizeCaption->setPalette(secondary);
    }
}

// MARK: - The edited watermark

WatermarksParams SidebarWatermark::storedWatermarks() const { return loadStoredSettings(m_settings).watermarks; }

// Loads the settings again and replaces only the watermarks, so the values of other sections
// survive.
void SidebarWatermark::storeWatermarks(const WatermarksParams& watermarks) {
    ProcessParams settings = loadStoredSettings(m_settings);
    settings.watermarks = watermarks;
    storeSettings(m_settings, settings);
}

// Finds the watermark the controls stand for: the selected one, else the first placed, else the
// first image watermark, else a new one that is not stored yet. It returns a copy and leaves
// m_selectedId alone, so a stale id does no harm and changes must go through
// setSelectedWatermark().
WatermarkParams SidebarWatermark::edited(const WatermarksParams& watermarks) const {
    if (auto picked = watermarks.watermark(m_selectedId)) return *picked;
    const std::vector<WatermarkParams> placed = watermarks.placedWatermarks(m_store);
    if (!placed.empty()) return placed.front();
    const std::vector<WatermarkParams> images = watermarks.imageWatermarks();
    if (!images.empty()) return images.front();
    // The new image watermark keeps its id until it enters the settings.
    if (!m_newImageWatermark) m_newImageWatermark = watermarks.imageWatermark();
    return *m_newImageWatermark;
}

WatermarkParams SidebarWatermark::selectedWatermark() const { return edited(storedWatermarks()); }

// A watermark already in the list is updated under its id. Any other, such as the new one made by
// edited(), enters through setImageWatermark().
void SidebarWatermark::setSelectedWatermark(const WatermarkParams& watermark) {
    WatermarksParams watermarks = storedWatermarks();
    if (watermarks.watermark(watermark.id)) watermarks.setWatermark(watermark.id, watermark, m_store);
    else watermarks.setImageWatermark(watermark, m_store);
    // Once stored, the kept new watermark is dropped; otherwise a later empty list would bring
    // back the same id with outdated values.
    if (m_newImageWatermark && m_newImageWatermark->id == watermark.id) m_newImageWatermark.reset();
    storeWatermarks(watermarks);
    refresh();
}

// `change` works on a copy taken from the stored settings, so fields it doesn't touch keep their
// stored values. With nothing stored yet, the first edit is what puts the new watermark into the
// settings.
void SidebarWatermark::edit(const std::function<void(WatermarkParams&)>& change) {
    WatermarkParams watermark = selectedWatermark();
    change(watermark);
    setSelectedWatermark(watermark);
}

// Empty without an item, with an unknown size or with a width of zero or less, so callers never
// get a width they can't divide by.
std::optional<double> SidebarWatermark::imageWidth() const {
    if (!m_items || !m_items->item()) return std::nullopt;
    const std::optional<PixelSize> size = m_items->item()->pixelSize();
    if (!size || size->width <= 0) return std::nullopt;
    return double(size->width);
}

// MARK: - Strip actions

void SidebarWatermark::select(const std::string& id) {
    m_selectedId = id;
    // Refreshing first makes the Text row visible, which it must be before its editor can take the
    // focus. The kind is then looked up under the id itself, not through edited(), so an unknown
    // id moves no focus.
    refresh();
    const std::optional<WatermarkParams> picked = storedWatermarks().watermark(id);
    if (picked && picked->kind == WatermarkKind::text) m_textEditor->focus();
}

void SidebarWatermark::add(const Image&, const QByteArray& bytes, const QString& name) {
    WatermarksParams watermarks = storedWatermarks();
    if (!watermarks.canAddWatermark(m_store)) return;
    // The watermark shown until now serves as the model for the new one, so it is taken before the
    // list changes.
    const WatermarkParams like = edited(watermarks);
    std::string id;
    try {
        id = watermarks.addImageWatermark(bytesOf(bytes), name.toStdString(), like, m_store);
    } catch (const std::exception&) {
        return; // not an image the store can keep: nothing changes
    }
    // The id becomes the selection only after the list holding it is stored. The refresh then
    // moves the controls to it; one caused by the storing alone would still use the old selection.
    storeWatermarks(watermarks);
    m_selectedId = id;
    refresh();
}

void SidebarWatermark::addText() {
    WatermarksParams watermarks = storedWatermarks();
    if (!watermarks.canAddWatermark(m_store)) return;
    // The model is left out when nothing is placed, because edited() would then offer an image
    // watermark that has no place in the list of tiles.
    std::optional<WatermarkParams> like;
    if (!watermarks.placedWatermarks(m_store).empty()) like = edited(watermarks);
    const std::string id = watermarks.addTextWatermark(like, m_store);
    storeWatermarks(watermarks);
    m_selectedId = id;
    refresh();
    m_textEditor->focus();
}

// Puts a new picture into an existing watermark and keeps its other settings. An id that is not
// stored, as with the tile shown for an empty list, falls back to edited(). If the store refuses
// the bytes, only a local copy was touched and the settings stay as they were.
void SidebarWatermark::replace(const std::string& id, const Image&, const QByteArray& bytes, const QString& name) {
    const WatermarksParams watermarks = storedWatermarks();
    WatermarkParams watermark = watermarks.watermark(id).value_or(edited(watermarks));
    try {
        watermark.setImage(bytesOf(bytes), m_store);
    } catch (const std::exception&) {
        return;
    }
    // A text watermark becomes an image one here, and a disabled one is switched on. The selection
    // takes the watermark's own id, which differs from `id` when the fallback was used.
    watermark.kind = WatermarkKind::image;
    watermark.imageName = name.toStdString();
    watermark.enabled = true;
    m_selectedId = watermark.id;
    setSelectedWatermark(watermark);
}

void SidebarWatermark::duplicate(const std::string& id) {
    WatermarksParams watermarks = storedWatermarks();
    const std::optional<std::string> copy = watermarks.duplicateImageWatermark(id, m_store);
    storeWatermarks(watermarks);
    // Without a copy the selection stays where it was.
    if (copy) m_selectedId = *copy;
    refresh();
}

void SidebarWatermark::remove(const std::string& id) {
    WatermarksParams watermarks = storedWatermarks();
    std::optional<WatermarkParams> watermark = watermarks.watermark(id);
    // Applies only to an image watermark found under the id. A text watermark or an unknown id
    // takes the general path below, however few image watermarks there are.
    if (watermarks.imageWatermarks().size() < 2 && watermark && watermark->kind == WatermarkKind::image) {
        // The last image watermark stays as an empty slot.
        watermark->removeImage(m_store);
        // A fresh image id keeps the emptied slot from pointing at the picture just removed. The
        // watermark's own id stays, so the selection still finds it.
        watermark->imageId = newUuidString();
        watermark->imageName.clear();
        watermarks.setWatermark(id, watermark, m_store);
        storeWatermarks(watermarks);
        refresh();
        return;
    }
    watermarks.removeImageWatermark(id, m_store);
    storeWatermarks(watermarks);
    // Read from the list after the removal, so the removed watermark can't be selected again; the
    // last one placed takes over.
    const std::vector<WatermarkParams> placed = watermarks.placedWatermarks(m_store);
    m_selectedId = placed.empty() ? std::string() : placed.back().id;
    refresh();
}

// MARK: - Showing

QStringList SidebarWatermark::rowTitles() const {
    // Tests isHidden(), which is true only for a row hidden itself, so the titles are also listed
    // while the section is collapsed or not on screen yet.
    QStringList titles;
    for (ActionField* field : m_rows)
        if (!field->isHidden()) titles << field->label()->text();
    return titles;
}

void SidebarWatermark::refresh() {
    // One snapshot of the list feeds the strip, the controls and the preview, so they can't show
    // different states.
    const WatermarksParams watermarks = storedWatermarks();
    const WatermarkParams watermark = edited(watermarks);
    std::vector<WatermarkParams> tiles = watermarks.placedWatermarks(m_store);
    // With nothing placed the strip still gets one tile, for the watermark edited() came up with,
    // so there is something to put a picture into.
    if (tiles.empty()) tiles = {watermark};
    m_strip->setWatermarks(tiles, watermark.id, watermarks.canAddWatermark(m_store));

    const bool text = watermark.kind == WatermarkKind::text;
    for (ActionField* field : m_textRows) field->setVisible(text);
    // Typing comes back here through edit(). Text that is already equal is not set again, so the
    // field isn't rewritten under the caret.
    if (m_text->text() != QString::fromStdString(watermark.text)) m_text->setText(QString::fromStdString(watermark.text));
    m_font->setWatermark(watermark);
    m_color->setColor(watermark.color);
    m_weight->setWatermark(watermark);
    m_size->setLength(watermark.size);
    // The upper limit depends on the unit, so it is set before the length; otherwise a value in
    // the new unit would meet the limit of the old one.
    m_inset->setRange(0, qint64(maximumInset(watermark.insetUnit)));
    m_inset->setLength(watermark.inset);
    m_unit->setUnit(watermark.insetUnit);
    m_preview->setLocation(watermark.location);
    m_opacity->setDoubleValue(watermark.opacity);
    m_opacityText->setText(AdjustmentEdits::percentText(watermark.opacity));
    refreshPreview(watermarks, false);
}

void SidebarWatermark::refreshPreview(const WatermarksParams& watermarks, bool itemChanged) {
    // The first call always goes on, as m_previewed is still empty and equals no list. Later ones
    // stop here while the list is the same, so the repeated refreshes after an edit cost no
    // rendering.
    if (!itemChanged && m_previewed == watermarks) return;
    m_previewed = watermarks;
    m_previewTimer->start();
}

bool SidebarWatermark::eventFilter(QObject* watched, QEvent* event) {
    // Restarts the timer only when a rendering was skipped, so reopening an up-to-date section
    // draws nothing anew. The event is passed on to the base in either case.
    if (watched == m_preview && event->type() == QEvent::Show && m_previewStale) m_previewTimer->start();
    return EnabledActionItem::eventFilter(watched, event);
}

void SidebarWatermark::renderPreview() {
    // isVisible() is false when any parent is hidden, which covers a collapsed section. The flag
    // stays set until a rendering gets through, and the Show event in eventFilter() asks for it.
    m_previewStale = !m_preview->isVisible();
    if (m_previewStale) return;
    const ItemPtr item = m_items ? m_items->item() : nullptr;
    // Without an item, or with one that has no grid image, the preview is still refreshed, with an
    // empty source.
    std::optional<Image> source = item ? item->gridImage() : std::nullopt;
    m_preview->refresh(m_previewed.value_or(storedWatermarks()), source, imageWidth());
}

} // namespace pluff
