/*
 * Builds the showcase window's sections, output settings and export bar as Qt widgets over one
 * ShowcaseModel. A view's constructor lays out its controls and connects them, so an edit goes
 * straight into the model. Its refresh() copies the model's state back, with signals blocked or
 * the focus checked so that showing a value is not taken for an edit; it has to run once before
 * the controls mean anything. Rows and cards are rebuilt when a string describing the list
 * changes, and otherwise updated in place. Filter rows are filled later still, as they scroll into
 * view.
 */
#include "Pluff/Showcase/Widgets/ShowcaseViews.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectThumbnails.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Showcase/Widgets/ShowcaseWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <tuple>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// The bytes are read as UTF-8, so text from the model must be UTF-8 to show correctly.
QString qt(const std::string& text) { return QString::fromStdString(text); }

// The size is relative to the font a new label gets, so it follows the application's font: 10
// points become 11, in bold. The font has to be set in points, since pointSizeF() is -1 for one
// set in pixels.
QLabel* headline(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    label->setFont(font);
    return label;
}

// A tenth smaller than the label's own font, so 10 points become 9. As the text wraps, the label's
// height depends on the width it is given, which fitIssues() has to work out for itself.
QLabel* caption(const QString& text = {}, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

// A caption in a colour of its own, drawn at full strength (a style sheet's colour reaches the
// placeholder role of a secondary caption only half transparent).
QLabel* colouredCaption(const QString& text, const char* colour, QWidget* parent = nullptr) {
    QLabel* label = caption(text, parent);
    // The colour goes into the style sheet as it stands, so it must be a colour that style sheets
    // understand, such as #d13b2e.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    // Replaces the placeholder role that caption() has set, so it has to come after that call.
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

// Starts out empty; the refresh methods set its text or show and hide it. The text can be
// selected, so an error message can be copied.
QLabel* redCaption(QWidget* parent = nullptr) {
    QLabel* label = colouredCaption({}, "#d13b2e", parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// With a parent, the layout becomes that widget's own; without one it has to be added to another
// layout, which then owns it. A negative spacing keeps the style's default, while 0 is a real
// value that puts the items edge to edge.
QHBoxLayout* row(QWidget* parent = nullptr, int spacing = -1) {
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0) layout->setSpacing(spacing);
    return layout;
}

// Ownership works as for row(), but the spacing is set in every case, so a negative value does not
// stand for the style's default here.
QVBoxLayout* column(QWidget* parent = nullptr, int spacing = 14) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Takes items from the front until none is left. The layout itself stays and can be filled again
// at once, which the refresh methods do when their list has changed.
void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of sight at once; deleted once any of its own signals has returned.
            widget->hide();
            // A rebuild can start from a signal of a widget in this very layout, such as a row's
            // remove button; deleting it on the spot would return into a destroyed sender.
            widget->deleteLater();
        }
        // A nested layout does not own its widgets, so they have to be cleared before it goes. The
        // layout is its own item, so the delete below frees it; for a widget the delete frees just
        // the item around it.
        if (QLayout* inner = item->layout()) clear(inner);
        delete item;
    }
}

// A list row made only when it first comes into view, so a pack with many filters builds, and
// renders thumbnails for, only the rows the user scrolls to. Until then it holds the room of about
// one row. The list builds the rows in view as it is shown, laid out or scrolled; a first paint
// (which only a row in view gets) builds it too, on the next turn of the event loop.
class LazyRow : public QWidget {
public:
    // The function doubles as the row's state: while it is set, the row is still a placeholder. It
    // must not be empty, or the row would count as built from the start.
    LazyRow(int placeholderHeight, std::function<void(QWidget*)> build) : build_(std::move(build)) {
        setMinimumHeight(placeholderHeight);
    }
    bool isBuilt() const { return !build_; }
    // Builds the row when it is on show in its scroll area.
    void buildIfInView() {
        // A row scrolled out of the area still counts as visible in Qt, so isVisible() is not
        // enough; its visibleRegion() is empty because the scroll area clips it away.
        if (build_ && isVisible() && !visibleRegion().isEmpty()) build();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Several paints can arrive before the timer fires; the flag turns them into one build.
        if (!build_ || scheduled_) return;
        scheduled_ = true;
        // Building adds children and changes the height, which must not happen during a paint.
        // With the row as the timer's context, the call is dropped if the row is destroyed first.
        QTimer::singleShot(0, this, [this] {
            scheduled_ = false;
            // Hidden since: a section left, or a list rebuilt and this row on its way out.
            if (build_ && isVisible()) build();
        });
    }

private:
    void build() {
        // The function leaves the member before it runs, so isBuilt() is already true while the
        // row is being filled and a nested request cannot fill it twice. Setting the member to
        // null is needed too, since a moved-from std::function is not sure to be empty.
        const auto made = std::move(build_);
        build_ = nullptr;
        // Drops the placeholder's height, so the contents decide it from now on; otherwise a row
        // lower than the placeholder would keep an empty strip.
        setMinimumHeight(0);
        made(this);
    }
    std::function<void(QWidget*)> build_;
    bool scheduled_ = false;
};

// A card: an inset panel on a faint rounded background.
class CardFrame : public QFrame {
public:
    explicit CardFrame(QWidget* parent = nullptr) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::PlaceholderText);
        // Replaces the alpha of the palette's colour instead of multiplying it, so the card is
        // equally faint whatever alpha the palette gives its placeholder text.
        fill.setAlphaF(0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), 8, 8);
    }
};

// A field with the focus is taken to be in use and is left alone; it catches up at the first
// refresh after the focus has moved on. The comparison matters as well, because setText() moves
// the cursor to the end and clears the undo history even for the same text.
void setTextUnlessEditing(QLineEdit* field, const QString& text) {
    if (!field->hasFocus() && field->text() != text) field->setText(text);
}

// Follows the same rule as the line edit, with one difference: setPlainText() emits textChanged,
// which the description editors are connected to. The callers therefore block the editor's signals
// around this call, or the model's own text would come back to it as an edit.
void setTextUnlessEditing(QPlainTextEdit* editor, const QString& text) {
    if (!editor->hasFocus() && editor->toPlainText() != text) editor->setPlainText(text);
}

// The height is fixed, so a long description scrolls inside the editor and does not push the rows
// below it down.
QPlainTextEdit* descriptionEditor(int height) {
    auto* editor = new QPlainTextEdit;
    editor->setFixedHeight(height);
    editor->setTabChangesFocus(true);
    return editor;
}

// The end of a copy heading: "Edited", a busy indicator while the copywriter works, "Regenerate".
std::tuple<QLabel*, QWidget*, QPushButton*> addCopyControls(QHBoxLayout* heading) {
    QLabel* edited = caption(QObject::tr("Edited"));
    heading->addWidget(edited);
    auto* busy = new QProgressBar;
    // An empty range makes QProgressBar show an endless busy animation instead of a percentage.
    busy->setRange(0, 0);
    busy->setFixedWidth(40);
    heading->addWidget(busy);
    auto* regenerate = new QPushButton(QObject::tr("Regenerate"));
    heading->addWidget(regenerate);
    // Callers unpack this with std::tie into their own pointers, so the order is part of the
    // contract. All three controls start out visible and enabled until the next refresh sets their
    // state.
    return {edited, busy, regenerate};
}

// Splits at runs of white space and drops empty parts, so spaces at the ends or doubled ones add
// nothing: " soft  warm tones " counts 3 and an empty text 0. A hyphenated word counts once.
int wordCount(const QString& text) { return int(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size()); }

// An effect's icon filling a square of `side` points, its corners rounded; null without an icon.
QPixmap effectIcon(const Effect& effect, int side) {
    const auto icon = effect.icon();
    if (!icon) return {};
    QImage image;
    try {
        image = toQImage(*icon);
    } catch (const std::exception&) {
        // An icon that cannot be converted is treated like a missing one, so callers need a single
        // isNull() check.
        return {};
    }
    // The pixmap is made in device pixels and then told its ratio, so the drawing below works in
    // points and stays sharp. With a side of 22 and a ratio of 2 it is 44 by 44 pixels, while the
    // painter still sees 22 by 22.
    const qreal scale = qApp->devicePixelRatio();
    QPixmap pixmap(int(side * scale), int(side * scale));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), 3, 3);
    painter.setClipPath(clip);
    // Scales until the shorter side fills the square, then centres the rest outside the clip. An
    // icon of 200 by 100 in a side of 22 becomes 44 by 22 and is drawn from x = -11, so 11 points
    // are cut off at each end.
    const QSize filled = image.size().scaled(QSize(side, side), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF((side - filled.width()) / 2.0, (side - filled.height()) / 2.0, filled.width(), filled.height()), image);
    return pixmap;
}

// Adds an s for every count but one: 0 gives "0 filters", 1 gives "1 filter". The noun must
// therefore form its plural that way.
QString countText(std::size_t n, const char* noun) {
    return QString::number(qulonglong(n)) + QLatin1Char(' ') + QLatin1String(noun) + (n == 1 ? "" : "s");
}

} // namespace

// MARK: - Middle-truncated label

MiddleTruncatedLabel::MiddleTruncatedLabel(QWidget* parent) : QLabel(parent) {
    // File names and paths are shown literally, even if they contain something that looks like
    // markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The layout ignores the text's width, so a long path cannot widen the window. In return the
    // label asks for no room of its own, so it has to be added with a stretch factor, as both of
    // its uses here do.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// text() keeps the whole string and the shortening is worked out afresh from the current width, so
// a resize needs no extra state. Text that fits comes back unchanged.
QString MiddleTruncatedLabel::shownText() const {
    const int room = contentsRect().width();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, room);
}

// The width hint is room for a letter on either side of the ellipsis instead of the full text; the
// height is still QLabel's.
QSize MiddleTruncatedLabel::minimumSizeHint() const { return {fontMetrics().horizontalAdvance(QStringLiteral("M…M")), QLabel::minimumSizeHint().height()}; }

// Takes the place of QLabel's own painting, which would draw the whole text and cut it at the
// edge. The colour comes from the foreground role, so setting another role, as the output view
// does for a missing folder, takes effect here.
void MiddleTruncatedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

// Keeps the order of the drop and leaves out links that do not point to a local file. The result
// can be empty, for null data or for a drag that held nothing but web links, so callers loop over
// it and do not expect a first element.
std::vector<fs::path> droppedFiles(const QMimeData* data) {
    std::vector<fs::path> files;
    if (!data) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    return files;
}

// MARK: - Photo well

PhotoWell::PhotoWell(std::function<void(const std::vector<fs::path>&)> onDrop, QWidget* parent)
    : QFrame(parent), onDrop_(std::move(onDrop)) {
    setFixedSize(180, 120);
    setAcceptDrops(true);
}

// No picture and a picture that cannot be converted end the same way: `next` stays null, and the
// paint shows the prompt to drop a photo.
void PhotoWell::setPicture(const std::optional<Image>& picture) {
    QImage next;
    if (picture) {
        try {
            next = toQImage(*picture);
        } catch (const std::exception&) {
        }
    }
    picture_ = next;
    update();
}

void PhotoWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::PlaceholderText);
    fill.setAlphaF(0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), 8, 8);
    if (!picture_.isNull()) {
        // The picture keeps 4 points clear of each edge, which leaves 172 by 112 in the 180 by 120
        // well. It is fitted whole and not cropped: a 300 by 200 photo is drawn at 168 by 112.
        const QRect area = rect().adjusted(4, 4, -4, -4);
        QSize fitted = picture_.size().scaled(area.size(), Qt::KeepAspectRatio);
        const QRect target(area.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, picture_);
    } else {
        // The pen was switched off for the background, so the text needs one of its own or it
        // would not appear.
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, tr("Drop a photo here"));
    }
    if (targeted_) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // The background's brush is still set; without this the highlight would lay a second tint
        // over the picture.
        painter.setBrush(Qt::NoBrush);
        // A pen of 2 points is centred on its outline, so an inset of 1 keeps the whole stroke
        // inside the widget.
        painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 8, 8);
    }
}

// This checks for links of any kind; droppedFiles() sorts out the local ones at the drop. The well
// can therefore light up for a web link and then hand its callback an empty list.
void PhotoWell::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return event->ignore();
    targeted_ = true;
    update();
    event->acceptProposedAction();
}

void PhotoWell::dragLeaveEvent(QDragLeaveEvent*) {
    targeted_ = false;
    update();
}

// Qt sends no leave event after a drop, so the highlight has to be cleared here as well as in
// dragLeaveEvent(). The callback comes last, when the well is back in its normal state.
void PhotoWell::dropEvent(QDropEvent* event) {
    targeted_ = false;
    update();
    event->acceptProposedAction();
    if (onDrop_) onDrop_(droppedFiles(event->mimeData()));
}

// MARK: - Thumbnail

FilterThumbnail::FilterThumbnail(int size, QWidget* parent)
    : QWidget(parent), size_(size),
      renderer_(std::make_unique<EffectThumbnailRenderer>(EffectThumbnailCache::shared())) {
    setFixedSize(size, size);
    // A finished render repaints the thumbnail. The empty qOverload picks the update() without
    // arguments from its overloads.
    connect(renderer_.get(), &EffectThumbnailRenderer::imageChanged, this, qOverload<>(&QWidget::update));
}

// Defined here, where EffectThumbnailRenderer is a complete type, which the unique_ptr needs in
// order to delete it.
FilterThumbnail::~FilterThumbnail() = default;

// Stores the content and asks for a render if the key has changed and the thumbnail is on show.
// Each refresh of a list can call it at little cost, since the same photo, effect and size give
// the same key.
void FilterThumbnail::setContent(const std::optional<Image>& source, const std::string& photoKey,
                                 std::shared_ptr<const Effect> effect) {
    source_ = source;
    effect_ = std::move(effect);
    char sizeText[32];
    std::snprintf(sizeText, sizeof sizeText, "%.1f", double(size_));
    // For the photo /p/a.jpg, the effect id warm and a size of 72 the key is
    // "showcase|/p/a.jpg|ready|warm|72.0". The ready or none part makes the key change when the
    // preview arrives for a photo that was already chosen. The pixels are not part of it, so
    // another picture needs another photoKey to be rendered.
    key_ = "showcase|" + photoKey + "|" + (source_ ? "ready" : "none") + "|" + (effect_ ? effect_->id() : "") + "|" + sizeText;
    // A hidden thumbnail puts the work off; showEvent() compares the keys again and catches up.
    if (isVisible() && requestedKey_ != key_) request();
}

void FilterThumbnail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (requestedKey_ != key_) request();
}

void FilterThumbnail::request() {
    // The key is noted before the check below, so a thumbnail without a source or an effect does
    // not ask again at each paint. When the missing part arrives, setContent() makes a new key and
    // with it a new request.
    requestedKey_ = key_;
    if (!source_ || !effect_) return;
    renderer_->render({key_, *source_, {}, effect_, 1.0, pixelSize()});
}

void FilterThumbnail::paintEvent(QPaintEvent*) {
    if (requestedKey_ != key_) request();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 6, 6);
    painter.setClipPath(clip);
    if (renderer_->image()) {
        try {
            const QImage image = toQImage(*renderer_->image());
            // Fills the square and crops the overhang evenly: in a size of 72, a 300 by 200 image
            // becomes 108 by 72 and is drawn from x = -18.
            const QSize filled = image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            painter.drawImage(QRect(QPoint((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled), image);
            return;
        } catch (const std::exception&) {
        }
    }
    // Reached while no image has been rendered yet, or when it could not be converted; the clip
    // set above rounds this fill too.
    QColor fill = palette().color(QPalette::PlaceholderText);
    fill.setAlphaF(0.12);
    painter.fillRect(rect(), fill);
}

// MARK: - Filter list

FilterListView::FilterListView(ShowcaseModel& model, Kind kind, QWidget* parent) : QWidget(parent), model_(model), kind_(kind) {
    QVBoxLayout* layout = column(this, 10);
    QHBoxLayout* header = row();
    header->addWidget(headline(tr("Filters")));
    header->addStretch();
    auto* all = new QPushButton(tr("All"));
    const QString listName = kind == Kind::showcase ? QStringLiteral("showcase") : QStringLiteral("gallery");
    all->setObjectName(QStringLiteral("filtersAll-") + listName);
    auto* none = new QPushButton(tr("None"));
    none->setObjectName(QStringLiteral("filtersNone-") + listName);
    header->addWidget(all);
    header->addWidget(none);
    layout->addLayout(header);
    // Hands over a whole new set made from the selected packs, so the id of a filter from a pack
    // that is no longer selected is not carried along.
    connect(all, &QPushButton::clicked, this, [this] {
        std::set<std::string> ids;
        for (const auto& pack : model_.selectedPacks())
            for (const auto& ref : model_.filterRefs(*pack)) ids.insert(ref.id());
        kind_ == Kind::showcase ? model_.setShowcaseFilters(ids) : model_.setGalleryFilters(ids);
    });
    connect(none, &QPushButton::clicked, this, [this] {
        kind_ == Kind::showcase ? model_.setShowcaseFilters({}) : model_.setGalleryFilters({});
    });
    hint_ = caption(tr("Choose packs from the menu at the top right."));
    layout->addWidget(hint_);
    rows_ = column(nullptr, kind_ == Kind::showcase ? 10 : 4);
    layout->addLayout(rows_);
}

QWidget* FilterListView::makeRow(const ShowcaseFilterRef& ref) {
    // A placeholder of about a row's height until it first comes into view.
    auto* placeholder = new LazyRow(kind_ == Kind::showcase ? 82 : 22, [this, ref](QWidget* widget) {
        // fillRow() has to come first, since refreshRow() uses the widgets it creates. The
        // function holds its own copy of the reference because the list it came from ends with
        // refresh(), while the row may be built much later.
        fillRow(widget, ref);
        refreshRow(ref);
    });
    placeholder->setObjectName(qt("filterRow-" + ref.id()));
    // Queues the row for buildRowsInView(), which drops it from the list once it is built.
    lazyRows_.push_back(placeholder);
    return placeholder;
}

void FilterListView::fillRow(QWidget* widget, const ShowcaseFilterRef& ref) {
    // Creates the row's entry. From now on its presence in the map tells refresh() that the row is
    // built and can be updated.
    Row& r = rowWidgets_[ref.id()];
    const std::string id = ref.id();
    if (kind_ == Kind::gallery) {
        QHBoxLayout* layout = row(widget, 6);
        r.tick = new QCheckBox(qt(ref.effect->name()));
        // The effect's icon, when it has one, between the box and the name.
        if (QPixmap icon = effectIcon(*ref.effect, 22); !icon.isNull()) {
            r.tick->setIcon(QIcon(icon));
            r.tick->setIconSize(QSize(22, 22));
        }
        layout->addWidget(r.tick);
        layout->addStretch();
        // The model takes the ticked filters as a whole, so one tick means copying the set,
        // changing a single id and handing the set back. The casts to void give both branches of
        // the conditional the same type.
        connect(r.tick, &QCheckBox::toggled, this, [this, id](bool on) {
            auto ids = model_.galleryFilters();
            on ? void(ids.insert(id)) : void(ids.erase(id));
            model_.setGalleryFilters(ids);
        });
        // A gallery row ends here with nothing but its tick box, which is why refreshRow() also
        // returns early for this kind.
        return;
    }
    QHBoxLayout* layout = row(widget, 10);
    layout->setAlignment(Qt::AlignTop);
    r.tick = new QCheckBox;
    r.tick->setAccessibleName(qt(ref.effect->name()));
    layout->addWidget(r.tick, 0, Qt::AlignTop);
    r.thumbnail = new FilterThumbnail(72);
    r.thumbnail->setObjectName(qt("thumbnail-" + id));
    layout->addWidget(r.thumbnail, 0, Qt::AlignTop);
    QVBoxLayout* text = column(nullptr, 4);
    QHBoxLayout* heading = row();
    auto* name = new QLabel(qt(ref.effect->name()));
    QFont font = name->font();
    font.setWeight(QFont::Medium);
    name->setFont(font);
    heading->addWidget(name);
    r.tagline = caption();
    // The tagline shares one line with the name and the copy controls, so the wrapping that
    // caption() turns on is switched off again.
    r.tagline->setWordWrap(false);
    heading->addWidget(r.tagline);
    heading->addStretch();
    std::tie(r.edited, r.busy, r.regenerate) = addCopyControls(heading);
    r.edited->setObjectName(qt("edited-" + id));
    text->addLayout(heading);
    r.description = descriptionEditor(52);
    r.description->setObjectName(qt("description-" + id));
    text->addWidget(r.description);
    r.error = redCaption();
    text->addWidget(r.error);
    layout->addLayout(text, 1);
    connect(r.tick, &QCheckBox::toggled, this, [this, id](bool on) {
        auto ids = model_.showcaseFilters();
        on ? void(ids.insert(id)) : void(ids.erase(id));
        model_.setShowcaseFilters(ids);
    });
    // `ref` belongs to the build function, which is gone once the row is built, so the handlers
    // below need a copy of their own.
    const ShowcaseFilterRef copy = ref;
    connect(r.regenerate, &QPushButton::clicked, this, [this, copy] { model_.describe(copy); });
    // Holds the editor's pointer and not `r`, because the map entry is erased when the list is
    // rebuilt. The signal also fires for text set by code, hence the blocker in refreshRow().
    connect(r.description, &QPlainTextEdit::textChanged, this, [this, copy, editor = r.description] {
        model_.setFilterDescription(copy, editor->toPlainText().toStdString());
    });
}

// Copies the model's state into a row that is already built. Call it just for rows in the map: for
// a missing id the lookup would create an entry without widgets.
void FilterListView::refreshRow(const ShowcaseFilterRef& ref) {
    Row& r = rowWidgets_[ref.id()];
    const std::string id = ref.id();
    const auto& ticked = kind_ == Kind::showcase ? model_.showcaseFilters() : model_.galleryFilters();
    // Without this, setting the box would emit toggled, and the handler would write the filter set
    // back into the model during a refresh.
    QSignalBlocker block(r.tick);
    r.tick->setChecked(ticked.contains(id));
    if (kind_ == Kind::gallery) return;
    auto copy = model_.copies().find(id);
    const bool hasCopy = copy != model_.copies().end();
    r.tagline->setText(hasCopy ? qt(copy->second.tagline) : QString());
    r.tagline->setVisible(hasCopy && !copy->second.tagline.empty());
    r.edited->setVisible(hasCopy && copy->second.descriptionEdited);
    const bool busy = model_.regenerating().contains(id);
    r.busy->setVisible(busy);
    // The copy can be written again when it is not being written already and a showcase photo is
    // chosen.
    r.regenerate->setEnabled(!busy && model_.showcasePhoto());
    {
        // Keeps the model's text from reaching setFilterDescription() as though the user had typed
        // it.
        QSignalBlocker blockEditor(r.description);
        setTextUnlessEditing(r.description, qt(model_.description(id)));
    }
    auto error = model_.descriptionErrors().find(id);
    r.error->setText(error != model_.descriptionErrors().end() ? qt(error->second) : QString());
    r.error->setVisible(error != model_.descriptionErrors().end());
    const auto& photo = model_.showcasePhoto();
    // The path identifies the photo in the thumbnail's key. The preview may still be missing while
    // the path is known; the thumbnail then stays blank until a later refresh brings the image.
    r.thumbnail->setContent(model_.previewImage(), photo ? photo->url.string() : std::string(), ref.effect);
}

// Describes the list as a string, rebuilds the rows if the string has changed, updates those
// already built and then queues a look for rows that are now in view.
void FilterListView::refresh() {
    const auto packs = model_.selectedPacks();
    hint_->setVisible(packs.empty());
    std::string structure;
    std::vector<std::pair<std::shared_ptr<PluffPack>, std::vector<ShowcaseFilterRef>>> listed;
    for (const auto& pack : packs) {
        auto refs = model_.filterRefs(*pack);
        // A pack p1 named Film with the filters a (Warm) and b (Cool) gives
        // "p1:Film{a=Warm,b=Cool,}". The names are included because labels get their text just
        // once, when they are made; a renamed filter therefore needs a rebuild.
        structure += pack->id() + ":" + pack->name() + "{";
        for (const auto& ref : refs) structure += ref.id() + "=" + ref.effect->name() + ",";
        structure += "}";
        listed.push_back({pack, std::move(refs)});
    }
    // A rebuild destroys the editors along with their focus, cursor and undo history, so it must
    // not happen at each change of the model, such as a keystroke in a description.
    if (structure != structure_) {
        structure_ = structure;
        clear(rows_);
        // The entries have to go together with their widgets, or the loop below would update
        // widgets that are about to be deleted.
        rowWidgets_.clear();
        lazyRows_.clear();
        for (const auto& [pack, refs] : listed) {
            auto* name = new QLabel(qt(pack->name()));
            QFont font = name->font();
            font.setWeight(QFont::DemiBold);
            name->setFont(font);
            rows_->addWidget(name);
            for (const auto& ref : refs) rows_->addWidget(makeRow(ref));
        }
    }
    // Rows still waiting to be built have no entry and are skipped; they read the model's current
    // state when they are filled.
    for (const auto& [pack, refs] : listed)
        for (const auto& ref : refs)
            if (rowWidgets_.contains(ref.id())) refreshRow(ref);
    scheduleBuildingRowsInView();
}

void FilterListView::scheduleBuildingRowsInView() {
    // Once the layouts have placed the rows: never from inside a layout pass or a paint.
    if (buildScheduled_ || lazyRows_.empty()) return;
    // Scrolling and resizing can call this many times in a row; the flag folds the calls into one
    // pass on the next turn of the event loop.
    buildScheduled_ = true;
    QTimer::singleShot(0, this, &FilterListView::buildRowsInView);
}

void FilterListView::buildRowsInView() {
    // Cleared before the rows are built, so a change of size caused by building them can queue
    // another pass for rows that it brings into view.
    buildScheduled_ = false;
    // makeRow() puts LazyRow objects in this list, which is what the cast relies on. Filling a row
    // does not touch the list, so the loop is undisturbed, and built or deleted rows are removed
    // after it.
    for (const auto& row : lazyRows_)
        if (row) static_cast<LazyRow*>(row.data())->buildIfInView();
    std::erase_if(lazyRows_, [](const QPointer<QWidget>& row) { return !row || static_cast<LazyRow*>(row.data())->isBuilt(); });
}

void FilterListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Rows come into view as the scroll area around the list scrolls or changes size.
    if (!watchedScrollArea_) {
        // The search waits for the first show because the view is not yet inside the scroll area
        // when it is constructed. The nearest one is remembered, so later shows do not connect it
        // again.
        for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                watchedScrollArea_ = area;
                connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &FilterListView::scheduleBuildingRowsInView);
                // The range changes when the contents or the visible part change height, which can
                // bring rows into view although the scroll position stays the same.
                connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &FilterListView::scheduleBuildingRowsInView);
                break;
            }
        }
    }
    scheduleBuildingRowsInView();
}

// A new size moves rows in and out of view without any scrolling.
void FilterListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleBuildingRowsInView();
}

// MARK: - Showcase section

ShowcaseSectionView::ShowcaseSectionView(ShowcaseModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* layout = column(this);
    layout->addWidget(headline(tr("Photo")));
    QHBoxLayout* photoRow = row(nullptr, 12);
    // The section holds a single photo, so of several dropped files the last one that can be
    // loaded stays; files that cannot be loaded are passed over.
    well_ = new PhotoWell([this](const std::vector<fs::path>& files) {
        for (const auto& file : files)
            if (auto photo = ShowcasePhoto::fromFile(file)) model_.setShowcasePhoto(photo);
    });
    well_->setObjectName(QStringLiteral("photoWell"));
    photoRow->addWidget(well_);
    QVBoxLayout* side = column(nullptr, 6);
    photoName_ = new QLabel;
    side->addWidget(photoName_);
    auto* choose = new QPushButton(tr("Choose…"));
    choose->setObjectName(QStringLiteral("choosePhoto"));
    side->addWidget(choose, 0, Qt::AlignLeft);
    side->addStretch();
    photoRow->addLayout(side);
    photoRow->addStretch();
    layout->addLayout(photoRow);
    connect(choose, &QPushButton::clicked, this, [this] {
        presentImagePanel(this, tr("Choose a photo"), tr("Choose"), [this](std::optional<QString> file) {
            // An answer without a file leaves the current photo as it is.
            if (file) model_.setShowcasePhoto(ShowcasePhoto::fromFile(file->toStdString()));
        });
    });

    QHBoxLayout* intensityRow = row();
    intensityRow->addWidget(new QLabel(tr("Intensity")));
    intensity_ = new QSlider(Qt::Horizontal);
    intensity_->setRange(0, 1000);
    intensity_->setObjectName(QStringLiteral("intensity"));
    intensityRow->addWidget(intensity_, 1);
    percent_ = new QLabel;
    percent_->setObjectName(QStringLiteral("intensityPercent"));
    percent_->setFixedWidth(44);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    intensityRow->addWidget(percent_);
    layout->addLayout(intensityRow);
    // The slider counts in thousandths, so 655 becomes 0.655; refresh() converts the other way.
    connect(intensity_, &QSlider::valueChanged, this, [this](int value) { model_.setIntensity(value / 1000.0); });

    // The buttons and the note below them share one widget, so refresh() can hide them together
    // while no pack is selected.
    describeRow_ = new QWidget;
    QVBoxLayout* describe = column(describeRow_, 6);
    QHBoxLayout* buttons = row();
    generateAll_ = new QPushButton(tr("Generate All Descriptions"));
    generateAll_->setObjectName(QStringLiteral("generateAll"));
    generateAll_->setToolTip(tr("Writes descriptions for the ticked filters that have none or an out-of-date one. Edited descriptions are kept."));
    replace_ = new QCheckBox(tr("Replace existing"));
    replace_->setToolTip(tr("Also rewrites descriptions that are up to date. Edited descriptions are still kept."));
    buttons->addWidget(generateAll_);
    buttons->addWidget(replace_);
    buttons->addStretch();
    describe->addLayout(buttons);
    describe->addWidget(caption(tr("Descriptions you edit or generate are saved to manifest.json when you export.")));
    layout->addWidget(describeRow_);
    connect(generateAll_, &QPushButton::clicked, this, [this] { model_.describeTickedFilters(); });
    connect(replace_, &QCheckBox::toggled, this, [this](bool on) { model_.setReplacesDescriptions(on); });

    filters_ = new FilterListView(model_, FilterListView::Kind::showcase);
    layout->addWidget(filters_);
    layout->addStretch();
}

void ShowcaseSectionView::refresh() {
    well_->setPicture(model_.previewImage());
    const auto& photo = model_.showcasePhoto();
    photoName_->setText(photo ? qt(photo->name()) : tr("No photo chosen"));
    {
        // The slider rounds to thousandths. With an intensity of 0.6667 it moves to 667, and
        // without the blocker that would be written back to the model as 0.667.
        QSignalBlocker block(intensity_);
        intensity_->setValue(int(std::lround(model_.intensity() * 1000)));
    }
    percent_->setText(percentText(model_.intensity()));
    describeRow_->setVisible(!model_.selectedPacks().empty());
    generateAll_->setEnabled(!model_.isExporting() && model_.canRenderShowcase());
    QSignalBlocker block(replace_);
    replace_->setChecked(model_.replacesDescriptions());
    // The list has a refresh of its own and does not follow the model by itself, so the section
    // has to pass the call on.
    filters_->refresh();
}

// MARK: - Gallery section

GallerySectionView::GallerySectionView(ShowcaseModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* layout = column(this);
    QHBoxLayout* heading = row();
    heading->addWidget(headline(tr("Photos")));
    heading->addStretch();
    auto* add = new QPushButton(tr("Add…"));
    add->setObjectName(QStringLiteral("addGalleryPhotos"));
    heading->addWidget(add);
    layout->addLayout(heading);
    connect(add, &QPushButton::clicked, this, [this] {
        // open() returns at once and the dialog lives on, so it is allocated on the heap and
        // deletes itself when closed. The choice arrives later through filesSelected, and a
        // cancelled dialog adds nothing.
        auto* dialog = new QFileDialog(window(), tr("Add photos"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        // The last entry, application/octet-stream, is Qt's way to offer all files, so a photo in
        // a format not named here can still be picked.
        dialog->setMimeTypeFilters({QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/webp"),
                                    QStringLiteral("image/heic"), QStringLiteral("image/avif"), QStringLiteral("image/tiff"),
                                    QStringLiteral("application/octet-stream")});
        connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
            std::vector<fs::path> paths;
            for (const QString& file : files) paths.push_back(file.toStdString());
            model_.addGalleryPhotos(paths);
        });
        dialog->open();
    });

    // The photo box is a drop target of its own: each file goes to the gallery alone.
    class Box : public QFrame {
    public:
        // A class inside a function cannot have signals or slots of its own, so the box overrides
        // the event handlers and calls the model directly.
        Box(ShowcaseModel& model) : model_(model) { setAcceptDrops(true); }
        bool targeted = false;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor fill = palette().color(QPalette::PlaceholderText);
            fill.setAlphaF(0.12);
            painter.setPen(targeted ? QPen(palette().color(QPalette::Highlight), 2) : QPen(Qt::NoPen));
            painter.setBrush(fill);
            painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 8, 8);
        }
        void dragEnterEvent(QDragEnterEvent* event) override {
            if (!event->mimeData()->hasUrls()) return event->ignore();
            // Set here and cleared by both leaving and dropping, since a drop is not followed by a
            // leave event.
            targeted = true;
            update();
            event->acceptProposedAction();
        }
        void dragLeaveEvent(QDragLeaveEvent*) override {
            targeted = false;
            update();
        }
        void dropEvent(QDropEvent* event) override {
            targeted = false;
            update();
            event->acceptProposedAction();
            for (const auto& file : droppedFiles(event->mimeData())) model_.addGalleryPhotos({file});
        }

    private:
        ShowcaseModel& model_;
    };
    box_ = new Box(model_);
    box_->setObjectName(QStringLiteral("galleryBox"));
    box_->setMinimumHeight(70);
    photos_ = column(box_, 4);
    photos_->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(box_);

    filters_ = new FilterListView(model_, FilterListView::Kind::gallery);
    layout->addWidget(filters_);

    QHBoxLayout* pairing = row();
    pairing->addWidget(new QLabel(tr("Pairing")));
    spread_ = new QRadioButton(tr("Spread"));
    every_ = new QRadioButton(tr("Every combination"));
    every_->setObjectName(QStringLiteral("pairingEvery"));
    auto* group = new QButtonGroup(this);
    group->addButton(spread_);
    group->addButton(every_);
    pairing->addWidget(spread_);
    pairing->addWidget(every_);
    pairing->addStretch();
    layout->addLayout(pairing);
    // Switching the pairing fires toggled on both buttons, once off and once on. Acting on the one
    // that goes on means a single setPairing() for each switch.
    connect(spread_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) model_.setPairing(ShowcasePairing::spread);
    });
    connect(every_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) model_.setPairing(ShowcasePairing::everyCombination);
    });

    perPhoto_ = new QSpinBox;
    perPhoto_->setObjectName(QStringLiteral("filtersPerPhoto"));
    perPhoto_->setRange(1, 20);
    layout->addWidget(perPhoto_, 0, Qt::AlignLeft);
    connect(perPhoto_, &QSpinBox::valueChanged, this, [this](int value) { model_.setFiltersPerPhoto(value); });
    summary_ = caption();
    summary_->setObjectName(QStringLiteral("gallerySummary"));
    layout->addWidget(summary_);
    layout->addStretch();
}

void GallerySectionView::refresh() {
    std::string structure;
    // One line per photo with its path and name, in order, so adding, removing, renaming or
    // reordering photos changes the string and rebuilds the list.
    for (const auto& photo : model_.galleryPhotos()) structure += photo.url.string() + "|" + photo.name() + "\n";
    // With no photos the string is empty and equal to a fresh structure_. The count then makes the
    // first refresh put the prompt in the box.
    if (structure != structure_ || photos_->count() == 0) {
        structure_ = structure;
        clear(photos_);
        if (model_.galleryPhotos().empty()) {
            QLabel* empty = caption(tr("Drop photos here"));
            empty->setAlignment(Qt::AlignCenter);
            photos_->addWidget(empty);
        }
        for (const auto& photo : model_.galleryPhotos()) {
            auto* line = new QWidget;
            QHBoxLayout* layout = row(line);
            layout->addWidget(new QLabel(qt(photo.name())));
            layout->addStretch();
            auto* remove = new QPushButton(QStringLiteral("✕"));
            remove->setFlat(true);
            remove->setAccessibleName(tr("Remove"));
            layout->addWidget(remove);
            // Each button holds a copy of its photo's path, so it does not depend on the photo's
            // position or on the model's list staying as it is.
            connect(remove, &QPushButton::clicked, this, [this, url = photo.url] { model_.removeGalleryPhoto(url); });
            photos_->addWidget(line);
        }
    }
    filters_->refresh();
    {
        // Checking one button unchecks the other in the group, so both have to be silent or
        // setPairing() would be called from within the refresh.
        QSignalBlocker a(spread_), b(every_);
        spread_->setChecked(model_.pairing() == ShowcasePairing::spread);
        every_->setChecked(model_.pairing() == ShowcasePairing::everyCombination);
    }
    QSignalBlocker block(perPhoto_);
    perPhoto_->setValue(model_.filtersPerPhoto());
    perPhoto_->setSuffix(model_.filtersPerPhoto() == 1 ? tr(" filter per photo") : tr(" filters per photo"));
    // The number applies to spreading the filters over the photos; with every combination there is
    // nothing to choose, so the field is hidden and keeps its value.
    perPhoto_->setVisible(model_.pairing() == ShowcasePairing::spread);
    summary_->setText(qt(model_.gallerySummary()));
}

// MARK: - Packs section

PacksSectionView::PacksSectionView(ShowcaseModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* layout = column(this);
    header_ = new QWidget;
    QHBoxLayout* header = row(header_);
    generateAll_ = new QPushButton(tr("Generate All"));
    generateAll_->setObjectName(QStringLiteral("generateAllPacks"));
    generateAll_->setToolTip(tr("Writes descriptions for the selected packs that have none or an out-of-date one. Edited descriptions are kept."));
    replace_ = new QCheckBox(tr("Replace existing"));
    replace_->setToolTip(tr("Also rewrites descriptions that are up to date. Edited descriptions are still kept."));
    header->addWidget(generateAll_);
    header->addWidget(replace_);
    header->addStretch();
    layout->addWidget(header_);
    connect(generateAll_, &QPushButton::clicked, this, [this] { model_.describeSelectedPacks(); });
    connect(replace_, &QCheckBox::toggled, this, [this](bool on) { model_.setReplacesDescriptions(on); });
    hint_ = caption(tr("Choose packs from the menu at the top right."));
    layout->addWidget(hint_);
    notices_ = column(nullptr, 4);
    layout->addLayout(notices_);
    cards_ = column(nullptr, 14);
    layout->addLayout(cards_);
    layout->addStretch();
}

// Creates a card's widgets and connections and records the widgets under the pack's id. Most of
// the values are filled in by refresh(), which looks the card up there right after adding it.
QWidget* PacksSectionView::makeCard(const std::shared_ptr<PluffPack>& pack) {
    auto* card = new CardFrame;
    const std::string id = pack->id();
    card->setObjectName(qt("packCard-" + id));
    QVBoxLayout* layout = column(card, 8);
    layout->setContentsMargins(12, 12, 12, 12);
    auto& w = cardWidgets_[id];
    QHBoxLayout* title = row();
    title->addWidget(headline(qt(pack->name())));
    if (!pack->subTitle().empty()) title->addWidget(caption(qt(pack->subTitle())));
    title->addStretch();
    w.count = caption();
    w.count->setObjectName(qt("filterCount-" + id));
    title->addWidget(w.count);
    layout->addLayout(title);

    // Adds a labelled line and stores the new edit through the reference, which fills the card's
    // own pointer. The line is returned so that the price can put its currency and the Free box on
    // it.
    const auto field = [&](const QString& label, QLineEdit*& edit, const QString& name) {
        QHBoxLayout* line = row();
        line->addWidget(new QLabel(label));
        edit = new QLineEdit;
        edit->setObjectName(name);
        line->addWidget(edit, 1);
        layout->addLayout(line);
        return line;
    };
    field(tr("Product path"), w.path, qt("productPath-" + id));
    w.path->setPlaceholderText(QStringLiteral("analog-filter-pack"));
    w.path->setToolTip(tr("The pack's product path at the online store: the last part of its product page's address, "
                          "such as analog-filter-pack. If you paste a web address, only its last part is kept."));
    w.pathError = redCaption();
    w.pathError->setObjectName(qt("pathError-" + id));
    w.pathError->setText(tr("Use lowercase letters, numbers and hyphens."));
    layout->addWidget(w.pathError);
    QHBoxLayout* price = field(tr("Price"), w.price, qt("price-" + id));
    w.price->setFixedWidth(80);
    price->addWidget(caption(QStringLiteral("USD")));
    w.free = new QCheckBox(tr("Free"));
    w.free->setObjectName(qt("free-" + id));
    price->addWidget(w.free);
    price->addStretch(1);
    w.priceError = redCaption();
    w.priceError->setObjectName(qt("priceError-" + id));
    w.priceError->setText(tr("Enter a price like 12 or 12.00."));
    layout->addWidget(w.priceError);
    field(tr("Tagline"), w.tagline, qt("tagline-" + id));
    QHBoxLayout* descriptionHeader = row();
    descriptionHeader->addWidget(new QLabel(tr("Description")));
    w.words = caption();
    w.words->setObjectName(qt("words-" + id));
    descriptionHeader->addWidget(w.words);
    descriptionHeader->addStretch();
    std::tie(w.edited, w.busy, w.regenerate) = addCopyControls(descriptionHeader);
    layout->addLayout(descriptionHeader);
    w.description = descriptionEditor(84);
    w.description->setObjectName(qt("packDescription-" + id));
    layout->addWidget(w.description);
    w.error = redCaption();
    layout->addWidget(w.error);

    // The connections last as long as the card, so they hold the pack weakly and do not keep it
    // alive after it has been dropped elsewhere.
    std::weak_ptr<PluffPack> weak = pack;
    // Wraps a handler so that it runs with the pack locked, and does nothing if the pack is gone.
    // The signal's own arguments follow the pack.
    const auto with = [weak](auto act) {
        return [weak, act](auto... args) {
            if (auto p = weak.lock()) act(*p, args...);
        };
    };
    connect(w.path, &QLineEdit::textEdited, this, with([this, field = w.path](PluffPack& p, const QString& t) {
        model_.setProductPath(t.toStdString(), p);
        // A pasted address becomes its last part at once, also while the field has the focus.
        const QString stored = qt(model_.packInfo(p).productPath.value_or(""));
        if (stored != t) {
            // setText() does not emit textEdited, so this cannot call the handler again. The
            // refresh after it judges the path error by the new text.
            field->setText(stored);
            refresh();
        }
    }));
    // textEdited reports the user's input and not text set by code, so refresh() can fill the line
    // edits without blocking their signals.
    connect(w.price, &QLineEdit::textEdited, this, with([this](PluffPack& p, const QString& t) { model_.setPriceText(t.toStdString(), p); }));
    connect(w.free, &QCheckBox::toggled, this, with([this](PluffPack& p, bool on) { model_.setFree(on, p); }));
    connect(w.tagline, &QLineEdit::textEdited, this, with([this](PluffPack& p, const QString& t) { model_.setTagline(t.toStdString(), p); }));
    // QPlainTextEdit has no signal for typed text alone; textChanged also fires for
    // setPlainText(), so refresh() has to block it.
    connect(w.description, &QPlainTextEdit::textChanged, this, [this, weak, editor = w.description] {
        if (auto p = weak.lock()) model_.setPackDescription(editor->toPlainText().toStdString(), *p);
    });
    connect(w.regenerate, &QPushButton::clicked, this, [this, weak] {
        if (auto p = weak.lock()) model_.describePack(*p);
    });
    return card;
}

void PacksSectionView::refresh() {
    const auto packs = model_.selectedPacks();
    header_->setVisible(!packs.empty());
    generateAll_->setEnabled(!model_.isExporting());
    {
        QSignalBlocker block(replace_);
        replace_->setChecked(model_.replacesDescriptions());
    }
    hint_->setVisible(packs.empty());
    // The notices are plain labels with no input to lose, so they are simply made anew at each
    // refresh, unlike the cards below.
    clear(notices_);
    for (const auto& notice : model_.projectNotices()) {
        QLabel* label = colouredCaption(qt(notice), "#c2670f");
        notices_->addWidget(label);
    }
    std::string structure;
    // The ids in order decide whether the cards are rebuilt. Typing in a card changes none of
    // them, so the field in use survives the refresh that may follow.
    for (const auto& pack : packs) structure += pack->id() + "\n";
    if (structure != structure_) {
        structure_ = structure;
        clear(cards_);
        cardWidgets_.clear();
        for (const auto& pack : packs) cards_->addWidget(makeCard(pack));
    }
    for (const auto& pack : packs) {
        Card& w = cardWidgets_[pack->id()];
        const ShowcasePackInfo info = model_.packInfo(*pack);
        std::size_t filters = 0;
        // Each comparison adds 1 or 0, so entries of another type are left out: three effects of
        // this type and one of another show "3 filters".
        for (const auto& effect : pack->effects()) filters += effect->type() == EffectType::effect;
        w.count->setText(countText(filters, "filter"));
        setTextUnlessEditing(w.path, qt(info.productPath.value_or("")));
        // Checks the text in the field and not the stored path, since the two can differ while the
        // field has the focus. An empty path shows no error.
        const std::string shownPath = w.path->text().toStdString();
        w.pathError->setVisible(!shownPath.empty() && !ShowcasePackInfo::isValidProductPath(shownPath));
        setTextUnlessEditing(w.price, qt(info.priceText));
        w.price->setEnabled(!info.isFree);
        {
            QSignalBlocker block(w.free);
            w.free->setChecked(info.isFree);
        }
        // An empty price is not an error, and neither is unreadable text while the pack is free;
        // the line shows for text that gives no price.
        w.priceError->setVisible(!info.isFree && !info.priceText.empty() && !info.price());
        setTextUnlessEditing(w.tagline, qt(info.tagline));
        {
            QSignalBlocker block(w.description);
            setTextUnlessEditing(w.description, qt(info.description));
        }
        // Counts what the editor shows, so the number is right even while typing keeps the model's
        // text out of it.
        w.words->setText(QString::number(wordCount(w.description->toPlainText())) + tr(" words"));
        w.edited->setVisible(info.descriptionEdited);
        const bool busy = model_.describingPacks().contains(pack->id());
        w.busy->setVisible(busy);
        w.regenerate->setEnabled(!busy);
        auto error = model_.packDescriptionErrors().find(pack->id());
        w.error->setText(error != model_.packDescriptionErrors().end() ? qt(error->second) : QString());
        w.error->setVisible(error != model_.packDescriptionErrors().end());
    }
}

// MARK: - Hero section

HeroSectionView::HeroSectionView(ShowcaseModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* layout = column(this);
    QHBoxLayout* header = row();
    header->addWidget(caption(tr("Each pack exports one before and one after, to its hero folder.")), 1);
    header->addWidget(new QLabel(tr("Width")));
    width_ = new QLineEdit;
    width_->setObjectName(QStringLiteral("heroWidth"));
    width_->setFixedWidth(70);
    // The field is the validator's parent and deletes it along with itself.
    width_->setValidator(new QIntValidator(1, 100000, width_));
    header->addWidget(width_);
    header->addWidget(caption(QStringLiteral("px")));
    layout->addLayout(header);
    connect(width_, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int width = text.toInt(&ok);
        // A blank field passes the validator as unfinished input and still emits textEdited. It is
        // ignored here, so the last valid width stays in the model and returns to the field once
        // the focus has left.
        if (!ok || width < 1) return;
        // The settings are read, changed in one place and set as a whole, so the other values stay
        // as they are.
        ShowcaseOutputSettings output = model_.output();
        output.heroWidth = width;
        model_.setOutput(output);
    });
    hint_ = caption(tr("Choose packs from the menu at the top right."));
    layout->addWidget(hint_);
    cards_ = column(nullptr, 14);
    layout->addLayout(cards_);
    layout->addStretch();
}

QWidget* HeroSectionView::makeCard(const std::shared_ptr<PluffPack>& pack) {
    auto* card = new CardFrame;
    const std::string id = pack->id();
    card->setObjectName(qt("heroCard-" + id));
    QVBoxLayout* layout = column(card, 10);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(headline(qt(pack->name())));
    auto& w = cardWidgets_[id];
    std::weak_ptr<PluffPack> weak = pack;
    QHBoxLayout* content = row(nullptr, 12);
    content->setAlignment(Qt::AlignTop);
    // As in the showcase section, the last file that can be loaded becomes the photo, here the
    // hero of this one pack.
    w.well = new PhotoWell([this, weak](const std::vector<fs::path>& files) {
        auto p = weak.lock();
        if (!p) return;
        for (const auto& file : files)
            if (auto photo = ShowcasePhoto::fromFile(file)) model_.setHeroPhoto(photo, *p);
    });
    w.well->setObjectName(qt("heroWell-" + id));
    content->addWidget(w.well, 0, Qt::AlignTop);
    QVBoxLayout* side = column(nullptr, 8);
    QHBoxLayout* photoLine = row();
    w.photoName = new MiddleTruncatedLabel;
    w.photoName->setObjectName(qt("heroPhotoName-" + id));
    photoLine->addWidget(w.photoName, 1);
    auto* choose = new QPushButton(tr("Choose…"));
    choose->setObjectName(qt("heroChoose-" + id));
    photoLine->addWidget(choose);
    side->addLayout(photoLine);
    connect(choose, &QPushButton::clicked, this, [this, weak] {
        auto p = weak.lock();
        if (!p) return;
        presentImagePanel(this, tr("Choose a hero photo for ") + qt(p->name()), tr("Choose"), [this, weak](std::optional<QString> file) {
            // The pack is locked a second time because it can go away while the panel is open; the
            // outer lock covers just the opening.
            auto p = weak.lock();
            if (file && p) model_.setHeroPhoto(ShowcasePhoto::fromFile(file->toStdString()), *p);
        });
    });
    w.filter = new QComboBox;
    w.filter->setObjectName(qt("heroFilter-" + id));
    side->addWidget(w.filter);
    // activated reports the user's choice and not setCurrentIndex(). The first entry carries no
    // id, so picking it clears the pack's filter with nullopt; the others carry the filter's id.
    connect(w.filter, &QComboBox::activated, this, [this, weak, combo = w.filter](int index) {
        auto p = weak.lock();
        if (!p) return;
        const QString chosen = combo->itemData(index).toString();
        model_.setHeroFilter(chosen.isEmpty() ? std::nullopt : std::optional(chosen.toStdString()), *p);
    });
    QHBoxLayout* intensity = row();
    intensity->addWidget(new QLabel(tr("Intensity")));
    w.intensity = new QSlider(Qt::Horizontal);
    w.intensity->setRange(0, 1000);
    intensity->addWidget(w.intensity, 1);
    w.percent = new QLabel;
    w.percent->setObjectName(qt("heroPercent-" + id));
    w.percent->setFixedWidth(44);
    w.percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    intensity->addWidget(w.percent);
    side->addLayout(intensity);
    // Thousandths again, so 250 stores an intensity of 0.25 for this pack.
    connect(w.intensity, &QSlider::valueChanged, this, [this, weak](int value) {
        if (auto p = weak.lock()) model_.setHeroIntensity(value / 1000.0, *p);
    });
    content->addLayout(side, 1);
    w.thumbnail = new FilterThumbnail(120);
    content->addWidget(w.thumbnail, 0, Qt::AlignTop);
    layout->addLayout(content);
    return card;
}

void HeroSectionView::refresh() {
    setTextUnlessEditing(width_, QString::number(model_.output().heroWidth));
    const auto packs = model_.selectedPacks();
    hint_->setVisible(packs.empty());
    std::string structure;
    for (const auto& pack : packs) structure += pack->id() + "\n";
    if (structure != structure_) {
        structure_ = structure;
        clear(cards_);
        cardWidgets_.clear();
        for (const auto& pack : packs) cards_->addWidget(makeCard(pack));
    }
    for (const auto& pack : packs) {
        Card& w = cardWidgets_[pack->id()];
        const ShowcaseHero hero = model_.hero(*pack);
        // A pack may have a photo and no preview yet; the well then shows its prompt next to the
        // photo's name.
        auto preview = model_.heroPreviews().find(pack->id());
        const std::optional<Image> picture =
            preview != model_.heroPreviews().end() ? std::optional(preview->second) : std::nullopt;
        w.well->setPicture(picture);
        w.photoName->setText(hero.photo ? qt(hero.photo->name()) : tr("No photo chosen"));
        const auto refs = model_.filterRefs(*pack);
        {
            // The entries are rebuilt at each refresh, and clearing and filling the box moves its
            // current index several times; none of that should reach a listener.
            QSignalBlocker block(w.filter);
            w.filter->clear();
            w.filter->addItem(tr("Choose a filter"), QString());
            std::shared_ptr<Effect> chosen;
            for (const auto& ref : refs) {
                w.filter->addItem(qt(ref.effect->name()), qt(ref.id()));
                if (hero.filterId && *hero.filterId == ref.id()) {
                    chosen = ref.effect;
                    w.filter->setCurrentIndex(w.filter->count() - 1);
                }
            }
            // Without a filter, or with an id the pack no longer lists, the box falls back to its
            // first entry. The stored id is left alone.
            if (!chosen) w.filter->setCurrentIndex(0);
            // A thumbnail needs both the photo and the filter, so it is hidden while either is
            // missing.
            w.thumbnail->setVisible(chosen && picture);
            w.thumbnail->setContent(picture, hero.photo ? hero.photo->url.string() : std::string(), chosen);
        }
        {
            QSignalBlocker block(w.intensity);
            w.intensity->setValue(int(std::lround(hero.intensity * 1000)));
        }
        w.percent->setText(percentText(hero.intensity));
    }
}

// MARK: - Output

int ShowcaseOutputView::qualityFromSlider(double value) { return int(std::lround(value)); }

ShowcaseOutputView::ShowcaseOutputView(ShowcaseModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* layout = column(this, 10);
    layout->addWidget(headline(tr("Output")));
    QHBoxLayout* folderRow = row();
    folderRow->addWidget(new QLabel(tr("Export to:")));
    folderButton_ = new QPushButton;
    folderButton_->setObjectName(QStringLiteral("revealFolder"));
    folderButton_->setFlat(true);
    folderButton_->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    folderButton_->setToolTip(tr("Show this folder in File Manager"));
    folderRow->addWidget(folderButton_);
    folder_ = new MiddleTruncatedLabel;
    folder_->setObjectName(QStringLiteral("exportFolder"));
    folderRow->addWidget(folder_, 1);
    chooseFolder_ = new QPushButton(tr("Choose…"));
    chooseFolder_->setObjectName(QStringLiteral("chooseFolder"));
    folderRow->addWidget(chooseFolder_);
    layout->addLayout(folderRow);
    connect(folderButton_, &QPushButton::clicked, this, [this] { model_.revealDestination(); });
    connect(chooseFolder_, &QPushButton::clicked, this, [this] { model_.chooseDestination(); });

    QHBoxLayout* formatRow = row();
    formatRow->addWidget(new QLabel(tr("Format")));
    format_ = new QComboBox;
    format_->setObjectName(QStringLiteral("format"));
    // The entries follow allShowcaseFormats, so a row's index is also the format's place in that
    // array, which the handler below relies on.
    for (auto format : allShowcaseFormats) format_->addItem(qt(std::string(title(format))), qt(std::string(textValue(format))));
    formatRow->addWidget(format_);
    formatRow->addStretch();
    layout->addLayout(formatRow);
    connect(format_, &QComboBox::activated, this, [this](int index) {
        ShowcaseOutputSettings output = model_.output();
        output.format = allShowcaseFormats[std::size_t(index)];
        model_.setOutput(output);
    });

    QHBoxLayout* qualityRow = row();
    qualityRow->addWidget(new QLabel(tr("Quality")));
    quality_ = new QSlider(Qt::Horizontal);
    quality_->setObjectName(QStringLiteral("quality"));
    quality_->setRange(400, 1000); // tenths, so the slider moves continuously
    qualityRow->addWidget(quality_, 1);
    qualityValue_ = new QLabel;
    qualityValue_->setFixedWidth(44);
    qualityValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    qualityRow->addWidget(qualityValue_);
    layout->addLayout(qualityRow);
    connect(quality_, &QSlider::valueChanged, this, [this](int tenths) {
        ShowcaseOutputSettings output = model_.output();
        output.quality = qualityFromSlider(tenths / 10.0);
        // Several slider positions round to one quality: 851 and 852 both give 85. The comparison
        // stops such small moves from setting the same output again.
        if (output != model_.output()) model_.setOutput(output);
    });

    QHBoxLayout* sizeRow = row();
    sizeRow->addWidget(new QLabel(tr("Long edge")));
    const auto numberField = [&](const QString& name) {
        auto* field = new QLineEdit;
        field->setObjectName(name);
        field->setFixedWidth(70);
        field->setValidator(new QIntValidator(1, 100000, field));
        return field;
    };
    longEdge_ = numberField(QStringLiteral("longEdge"));
    sizeRow->addWidget(longEdge_);
    extra_ = new QCheckBox(tr("Extra size"));
    extra_->setObjectName(QStringLiteral("extraSizeOn"));
    sizeRow->addWidget(extra_);
    extraSize_ = numberField(QStringLiteral("extraSize"));
    sizeRow->addWidget(extraSize_);
    sizeRow->addStretch();
    layout->addLayout(sizeRow);
    // Connects a number field to the setting named by the pointer to member, so both sizes share
    // one handler. Blank text and numbers below 1 are ignored and leave the last valid value in
    // place.
    const auto storeNumber = [this](QLineEdit* field, int ShowcaseOutputSettings::*member) {
        connect(field, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            bool ok = false;
            const int value = text.toInt(&ok);
            if (!ok || value < 1) return;
            ShowcaseOutputSettings output = model_.output();
            output.*member = value;
            model_.setOutput(output);
        });
    };
    storeNumber(longEdge_, &ShowcaseOutputSettings::longEdge);
    storeNumber(extraSize_, &ShowcaseOutputSettings::extraSize);
    connect(extra_, &QCheckBox::toggled, this, [this](bool on) {
        ShowcaseOutputSettings output = model_.output();
        output.writesExtraSize = on;
        model_.setOutput(output);
    });

    QHBoxLayout* existingRow = row();
    existingRow->addWidget(new QLabel(tr("Existing files")));
    replace_ = new QRadioButton(tr("Replace"));
    skip_ = new QRadioButton(tr("Skip"));
    auto* group = new QButtonGroup(this);
    group->addButton(replace_);
    group->addButton(skip_);
    existingRow->addWidget(replace_);
    existingRow->addWidget(skip_);
    existingRow->addStretch();
    layout->addLayout(existingRow);
    // The two buttons exclude each other, so this one's on and off cover both choices and Skip
    // needs no connection.
    connect(replace_, &QRadioButton::toggled, this, [this](bool on) {
        ShowcaseOutputSettings output = model_.output();
        output.replacesExisting = on;
        model_.setOutput(output);
    });

    QHBoxLayout* stageRow = row(nullptr, 14);
    stageRow->setAlignment(Qt::AlignTop);
    stageRow->addWidget(new QLabel(tr("Export")), 0, Qt::AlignTop);
    QVBoxLayout* stageColumns = column(nullptr, 4);
    // Two lines of check boxes, each tied to the setting it switches. The names are also the keys
    // of stages_ and have to match those in refresh() exactly.
    const std::vector<std::vector<std::pair<const char*, bool ShowcaseOutputSettings::*>>> lines{
        {{"Showcase images", &ShowcaseOutputSettings::includesShowcase},
         {"Gallery images", &ShowcaseOutputSettings::includesGallery},
         {"Hero images", &ShowcaseOutputSettings::includesHero}},
        {{"Descriptions", &ShowcaseOutputSettings::includesDescriptions},
         {"Gallery alt text", &ShowcaseOutputSettings::includesAltText},
         {"Pack manifest", &ShowcaseOutputSettings::includesPackManifest}}};
    for (const auto& line : lines) {
        QHBoxLayout* boxes = row(nullptr, 14);
        for (const auto& [name, member] : line) {
            auto* box = new QCheckBox(tr(name));
            box->setObjectName(QString::fromLatin1(name));
            // The key is the untranslated name, so the lookup does not depend on the interface
            // language as the visible label does.
            stages_[name] = box;
            boxes->addWidget(box);
            // The pointer to member is copied into the lambda, because the loop's variables are
            // gone when the box is clicked.
            connect(box, &QCheckBox::toggled, this, [this, member = member](bool on) {
                ShowcaseOutputSettings output = model_.output();
                output.*member = on;
                model_.setOutput(output);
            });
        }
        boxes->addStretch();
        stageColumns->addLayout(boxes);
    }
    stageRow->addLayout(stageColumns, 1);
    layout->addLayout(stageRow);
    keyNote_ = caption(qt(showcaseNoKeyMessage));
    keyNote_->setObjectName(QStringLiteral("keyNote"));
    layout->addWidget(keyNote_);
}

void ShowcaseOutputView::refresh() {
    const ShowcaseOutputSettings& output = model_.output();
    const auto& destination = model_.destination();
    folderButton_->setVisible(destination.has_value());
    folder_->setText(destination ? qt(destination->string()) : tr("No folder chosen yet"));
    // The label may show the path shortened in the middle; the tooltip gives it whole.
    folder_->setToolTip(destination ? qt(destination->string()) : tr("Export will ask for a folder."));
    folder_->setForegroundRole(destination ? QPalette::WindowText : QPalette::PlaceholderText);
    folder_->update();
    chooseFolder_->setEnabled(!model_.isExporting());
    {
        QSignalBlocker block(format_);
        // Uses the format's numeric value as the row, so the enumerators must run from 0 in the
        // same order as allShowcaseFormats.
        format_->setCurrentIndex(int(output.format));
    }
    {
        QSignalBlocker block(quality_);
        // Moves the slider only if it stands for another quality. At 853 it already means 85, so
        // it stays where the user dragged it and does not jump back to 850.
        if (qualityFromSlider(quality_->value() / 10.0) != output.quality) quality_->setValue(output.quality * 10);
    }
    qualityValue_->setText(QString::number(output.quality));
    setTextUnlessEditing(longEdge_, QString::number(output.longEdge));
    setTextUnlessEditing(extraSize_, QString::number(output.extraSize));
    extraSize_->setEnabled(output.writesExtraSize); // keeps its value while off
    {
        // All three handlers write the settings back, so all three are silenced while the boxes
        // are set.
        QSignalBlocker a(extra_), b(replace_), c(skip_);
        extra_->setChecked(output.writesExtraSize);
        replace_->setChecked(output.replacesExisting);
        skip_->setChecked(!output.replacesExisting);
    }
    // Needs an entry for each name given to stages_ in the constructor: at() throws
    // std::out_of_range for one that is missing.
    const std::map<std::string, bool> on{{"Showcase images", output.includesShowcase},
                                         {"Gallery images", output.includesGallery},
                                         {"Hero images", output.includesHero},
                                         {"Descriptions", output.includesDescriptions},
                                         {"Gallery alt text", output.includesAltText},
                                         {"Pack manifest", output.includesPackManifest}};
    for (const auto& [name, box] : stages_) {
        QSignalBlocker block(box);
        box->setChecked(on.at(name));
    }
    // The note is for the two kinds of written text, so it shows when at least one of them is
    // ticked and there is no API key.
    keyNote_->setVisible((output.includesDescriptions || output.includesAltText) && !model_.hasAPIKey());
}

// MARK: - Export bar

ShowcaseExportBar::ShowcaseExportBar(ShowcaseModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* layout = column(this, 8);
    auto* scroll = new QScrollArea;
    scroll->setMaximumHeight(70);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The label is kept as wide as the visible area, so long issues wrap and the area scrolls up
    // and down instead of sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    issues_ = caption();
    issues_->setObjectName(QStringLiteral("issues"));
    issues_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    issues_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(issues_);
    issuesArea_ = scroll;
    layout->addWidget(scroll);
    QHBoxLayout* bar = row();
    progress_ = new QProgressBar;
    // The model's fraction from 0 to 1 is shown in thousandths, so 0.25 sets the bar to 250.
    progress_->setRange(0, 1000);
    progress_->setFixedWidth(160);
    progress_->setTextVisible(false);
    bar->addWidget(progress_);
    status_ = caption();
    status_->setObjectName(QStringLiteral("status"));
    bar->addWidget(status_, 1);
    show_ = new QPushButton(tr("Show in File Manager"));
    show_->setObjectName(QStringLiteral("showInFileManager"));
    bar->addWidget(show_);
    cancel_ = new QPushButton(tr("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    exportTo_ = new QPushButton(tr("Export To…"));
    exportTo_->setObjectName(QStringLiteral("exportTo"));
    exportTo_->setToolTip(tr("Choose a folder, then export there."));
    export_ = new QPushButton(tr("Export"));
    export_->setObjectName(QStringLiteral("export"));
    bar->addWidget(cancel_);
    bar->addWidget(exportTo_);
    bar->addWidget(export_);
    layout->addLayout(bar);
    connect(show_, &QPushButton::clicked, this, [this] { model_.revealLastExport(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancel(); });
    connect(exportTo_, &QPushButton::clicked, this, [this] { model_.exportToChosenFolder(); });
    connect(export_, &QPushButton::clicked, this, [this] { model_.exportShowcase(); });
}

void ShowcaseExportBar::refresh() {
    QStringList lines;
    for (const auto& issue : model_.issues()) lines << qt(issue);
    issues_->setText(lines.join(QLatin1Char('\n')));
    issuesArea_->setVisible(!lines.isEmpty());
    // Has to follow setText(), since the height is measured from the new text.
    fitIssues();
    progress_->setVisible(model_.isExporting());
    progress_->setValue(int(std::lround(model_.fraction() * 1000)));
    status_->setText(qt(model_.status()));
    // The button works as soon as there is a folder to show, either from the last export or the
    // chosen destination.
    show_->setEnabled(model_.lastExportFolder() || model_.destination());
    // Cancel and the progress bar take the place of the two export buttons while an export runs,
    // and give it back when it ends.
    cancel_->setVisible(model_.isExporting());
    exportTo_->setVisible(!model_.isExporting());
    export_->setVisible(!model_.isExporting());
    exportTo_->setEnabled(model_.canExport());
    export_->setEnabled(model_.canExport());
}

// A new width wraps the issues differently, so their height has to be measured again.
void ShowcaseExportBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitIssues();
}

// Makes the area as high as its wrapped text, up to 70: text 45 high gets 45, while text 150 high
// gets 70 and scrolls. The width is at least 1, so a bar that has not been laid out yet still
// gives a usable measure.
void ShowcaseExportBar::fitIssues() {
    const int width = std::max(1, contentsRect().width());
    int height = issues_->heightForWidth(width);
    // A negative result means the label has no height that depends on its width, so its ordinary
    // size hint is used.
    if (height < 0) height = issues_->sizeHint().height();
    issuesArea_->setFixedHeight(std::clamp(height, 0, 70));
}

} // namespace pluff
