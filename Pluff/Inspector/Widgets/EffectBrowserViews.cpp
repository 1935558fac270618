/*
 * Draws the effect and border choosers of the side panel and writes the choice into the stored
 * settings. A section's refresh() reads the settings, builds a Config and hands it to its
 * EffectList, which lays out the cells, paints them and answers mouse, tooltip and accessibility
 * requests. A cell's EffectPreview asks for a rendered thumbnail when the cell is painted and
 * causes a repaint once it arrives. The controls change a store, not the list: the store's change
 * signal leads back to refresh().
 */
#include "Pluff/Inspector/Widgets/EffectBrowserViews.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectEdits.h"
#include "Pluff/Effects/EffectThumbnails.h"
#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Inspector/SectionEdits.h"
#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/NativeControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/StripBar.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Preview/Widgets/PreviewRenderState.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace pluff {

QImage effectPlaceholderPicture() {
    // The RGBA8888 layout is fixed here because effectPlaceholderSource() passes the raw bytes on.
    // The picture is converted at the first call and shared after that.
    static const QImage picture = filterPreviewPlaceholderImage().convertToFormat(QImage::Format_RGBA8888);
    return picture;
}

Image effectPlaceholderSource() {
    static const Image source = [] {
        const QImage picture = effectPlaceholderPicture();
        // constBits() reads the shared pixels without detaching them, so the bytes belong to the
        // static picture behind effectPlaceholderPicture() and stay alive after this local copy
        // goes. The row length is passed along as QImage reports it.
        return Image::fromPixels({picture.constBits(), std::size_t(picture.sizeInBytes())},
                                 {picture.width(), picture.height()}, picture.bytesPerLine());
    }();
    return source;
}

void drawFilled(QPainter& painter, const QRectF& target, const QImage& image) {
    if (image.isNull() || target.isEmpty()) return;
    // The larger ratio makes the image cover the target, and what sticks out is cut. A 200 by 100
    // image in a 50 by 50 target gets the scale 0.5, is drawn 100 by 50 and loses 25 on the left
    // and on the right.
    const qreal scale = std::max(target.width() / image.width(), target.height() / image.height());
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    const QRectF rect(target.center().x() - drawn.width() / 2, target.center().y() - drawn.height() / 2, drawn.width(),
                      drawn.height());
    painter.save();
    // Intersecting keeps the clip the caller has set, such as the rounded tile shape; replacing it
    // would paint over the corners.
    painter.setClipRect(target, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, image);
    painter.restore();
}

void paintEffectTile(QPainter& painter, const QRectF& square, const QImage& base, const std::optional<QImage>& overlay,
                     const EffectTileLook& look, const QPalette& palette, const QFont& font) {
    const PluffTheme& theme = PluffState::shared().theme();
    const QPainterPath shape = selectionShape(square, look.radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow under the tile, then the tile clipped to its shape.
    for (int spread = 3; spread >= 1; --spread) {
        // Three overlapping shapes, widest first and moved down by 2. The alpha is 51 divided by
        // the spread, so 17, 25 and 51. They are drawn before the clip is set, which would cut
        // them away.
        QColor shade(0, 0, 0, int(255 * 0.6 / 3 / spread));
        painter.fillPath(selectionShape(square.adjusted(-spread, -spread + 2, spread, spread + 2), look.radius + spread),
                         shade);
    }
    // A second save level holds the clip, so that it can be dropped for the selection band while
    // the state saved above stays.
    painter.save();
    painter.setClipPath(shape);
    drawFilled(painter, square, base);
    if (overlay) drawFilled(painter, square, *overlay);
    if (look.nameBand) {
        const QRectF band(square.left(), square.bottom() - 22, square.width(), 22);
        painter.fillRect(band, QColor(0, 0, 0, 128));
        QFont nameFont = font;
        nameFont.setPointSizeF(11 * 0.75 * 1.2);
        nameFont.setBold(true);
        painter.setFont(nameFont);
        painter.setPen(QColor(255, 255, 255, 191));
        const QRectF textRect = band.adjusted(6, 0, -6, 0);
        painter.drawText(textRect, Qt::AlignCenter,
                         QFontMetrics(nameFont).elidedText(look.name, Qt::ElideRight, int(textRect.width())));
    }
    QPen outline(theme.gridItemBorderColor, theme.gridItemBorderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    // Drawn with the clip still set, so the outer half of the stroke is cut off and half of the
    // border width shows.
    painter.drawPath(shape);
    painter.restore();
    // Drawn after the clip is gone, so the tile shape does not cut the band. `bandRadius` falls
    // back to the tile's radius when it is not given.
    if (look.selected)
        paintSelectionBand(painter, square, look.bandRadius.value_or(look.radius), look.innerLine, isDarkPalette(palette),
                           palette.color(QPalette::Highlight));
    painter.restore();
}

namespace {

UserDefaults& defaultsOf(const EffectSectionParts& parts) {
    return parts.defaults ? *parts.defaults : UserDefaults::shared();
}

// Reads the stored settings, edits them and stores them whole.
void editSettings(const EffectSectionParts& parts, const std::function<void(ProcessParams&)>& edit) {
    UserDefaults& defaults = defaultsOf(parts);
    // Loaded afresh for each edit, so a change made elsewhere since the last refresh is not
    // overwritten by an old copy. The callers do not update their widgets after this; they listen
    // for the store's change signal.
    ProcessParams settings = loadStoredSettings(defaults);
    edit(settings);
    storeSettings(defaults, settings);
}

QToolButton* makeStyleToggle() {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setFixedSize(22, 22);
    button->setIconSize({14, 14});
    return button;
}

void showStyle(QToolButton& button, EffectListStyle style) {
    // Icon, tooltip and accessible name tell what a click would switch to, not the present style:
    // in grid style the button shows the list.
    const bool grid = style == EffectListStyle::grid;
    button.setIcon(symbolIcon(grid ? "list.bullet" : "square.grid.2x2"));
    button.setProperty("symbol", grid ? "list.bullet" : "square.grid.2x2");
    const QString tip = grid ? QObject::tr("View as List") : QObject::tr("View as Grid");
    button.setToolTip(tip);
    button.setAccessibleName(tip);
}

// The favourite star: a five-pointed star, filled or outlined.
void paintStar(QPainter& painter, const QRectF& rect, bool filled, const QColor& color) {
    QPolygonF star;
    const QPointF centre = rect.center();
    const qreal outer = std::min(rect.width(), rect.height()) / 2;
    // Ten corners, 36 degrees apart, alternate between tips and notches. The start angle of -90
    // degrees puts the first tip at the top, since y grows downward. A 10 by 10 rectangle gives
    // tips at radius 5 and notches at 2.25.
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 ? outer * 0.45 : outer;
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    painter.drawPolygon(star);
    painter.restore();
}

constexpr int listRowHeight = 32;
constexpr int columnSpacing = 6;

} // namespace

// MARK: EffectPreview

EffectPreview::EffectPreview(EffectPtr effect, ItemController* items, QObject* parent)
    : QObject(parent), m_effect(std::move(effect)), m_items(items),
      m_renderer(std::make_unique<EffectThumbnailRenderer>(EffectThumbnailCache::shared())) {
    // The converted picture belongs to the previous render, so it is dropped before listeners hear
    // of the change; thumbnail() converts the new one on demand.
    connect(m_renderer.get(), &EffectThumbnailRenderer::imageChanged, this, [this] {
        m_thumbnail.reset();
        emit changed();
    });
    connect(&effectEditedSubject(), &EffectEditedSubject::effectEdited, this,
            [this](const std::shared_ptr<const Effect>& edited) {
                // Forced, because the key names the effect by its id and stays the same when its
                // content changes; without force the old thumbnail would remain. Edits of other
                // effects are ignored.
                if (m_effect && edited && edited->id() == m_effect->id()) request(m_points, true);
            });
    if (m_items) {
        connect(m_items, &ItemController::itemChanged, this, [this] {
            // The signal below goes out even if no new thumbnail is needed, since base() follows
            // the item too.
            request(m_points);
            emit changed();
        });
    }
    // A new grid image of the item shown gives a new key: its thumbnail is asked for again.
    QPointer<EffectPreview> self(this);
    // This subscription is not a Qt connection and does not end with the object, so the destructor
    // has to give the token back. The QPointer covers a call that comes after the object is gone.
    m_gridImageToken = Item::subscribeGridImageChanged([self](const ItemPtr& item) {
        if (!self || !self->m_items || self->m_items->item() != item) return;
        self->request(self->m_points);
        emit self->changed();
    });
}

EffectPreview::~EffectPreview() {
    Item::unsubscribeGridImageChanged(m_gridImageToken);
    m_renderer->cancel();
}

// Picks the source picture and its key, then starts a render unless the renderer already holds
// that key. The source part of the key is the item's id and grid image serial, the id with "/0"
// while the item has no grid image, and nothing without an item.
void EffectPreview::request(double points, bool force) {
    // Kept before the checks, because the signal handlers repeat the request with the last size
    // asked for.
    m_points = points;
    // The negated comparison turns away NaN as well as zero and negative sizes. The "None" cell
    // has no effect and ends here too.
    if (!m_effect || !(points > 0)) return;
    const ItemPtr item = m_items ? m_items->item() : nullptr;
    Image source;
    std::optional<std::string> itemSource;
    if (item && item->gridImage()) {
        source = *item->gridImage();
        itemSource = item->id().text() + "/" + std::to_string(item->gridImageSerial());
    } else if (item) {
        source = effectPlaceholderSource();
        itemSource = item->id().text() + "/0";
    } else {
        source = effectPlaceholderSource();
    }
    const int pixels = effectThumbnailPixelSize(points);
    const std::string key = EffectBrowser::thumbnailKey(itemSource, m_effect->id(), pixels);
    // paintCell() calls request() at each repaint, and a finished render causes a repaint, so
    // without this check the rendering would not come to rest.
    if (!force && m_renderer->key() == key) return;
    m_renderer->render({key, std::move(source), {}, m_effect, 1, pixels}, force, false);
}

// Gives the item's grid image, or the placeholder when there is no item, no grid image, or the
// conversion throws. Painting code calls this, and an exception must not travel through Qt's event
// handling.
QImage effectBasePicture(const ItemController* items) {
    const ItemPtr item = items ? items->item() : nullptr;
    if (item && item->gridImage()) {
        try {
            return toQImage(*item->gridImage());
        } catch (const std::exception&) {
        }
    }
    return effectPlaceholderPicture();
}

void playEffectTap(const SoundPlayerFunction& play) {
    if (play) play(Sound::effectTap);
    else playSound(Sound::effectTap);
}

QImage EffectPreview::base() const { return effectBasePicture(m_items); }

// The renderer's image is converted at the first request and kept until imageChanged clears it. A
// failed conversion is not remembered, so the next call tries again; until then the base picture
// is drawn alone.
std::optional<QImage> EffectPreview::thumbnail() const {
    if (!m_effect || !m_renderer->image()) return std::nullopt;
    if (!m_thumbnail) {
        try {
            m_thumbnail = toQImage(*m_renderer->image());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return m_thumbnail;
}

std::optional<std::string> EffectPreview::key() const { return m_renderer->key(); }

// MARK: Accessibility of the cells

// One cell: a button named after its effect; its favourite toggle is a named action.
class EffectCellAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Keeps the cell's id and not the cell, because setConfig() replaces the cells while an
    // assistive tool may still hold this object.
    EffectCellAccessible(EffectList* list, std::string id) : m_list(list), m_id(std::move(id)) {}

    // Looked up anew at each call, so the answers follow the present list. There is none once the
    // cell or the list is gone, which makes isValid() false.
    std::optional<EffectCell> cell() const {
        if (!m_list) return std::nullopt;
        for (const EffectCell& cell : m_list->cells())
            if (cell.id() == m_id) return cell;
        return std::nullopt;
    }
    const std::string& id() const { return m_id; }

    bool isValid() const override { return cell().has_value(); }
    // A cell is no QObject, so Qt cannot find this interface through an object;
    // EffectListAccessible registers it and finds it again by number.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        const auto found = cell();
        if (!found) return {};
        if (kind == QAccessible::Name) return m_list->cellName(*found);
        if (kind == QAccessible::Description) return m_list->cellToolTip(*found);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const auto rect = m_list ? m_list->cellRect(m_id) : std::nullopt;
        if (!rect) return {};
        return QRect(m_list->mapToGlobal(rect->topLeft()), rect->size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const auto found = cell();
        if (!found) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = m_list->isSelected(*found);
        state.invisible = !m_list->isVisible();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: with two base classes the action part lies at another address than
        // `this`, and the void pointer returned cannot correct that later.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        const auto found = cell();
        if (!found) return {};
        QStringList names{pressAction()};
        if (m_list->offersFavorite(*found)) names << EffectList::favoriteTitle(m_list->isFavorite(*found));
        return names;
    }
    void doAction(const QString& name) override {
        const auto found = cell();
        if (!found) return;
        // Names are compared with the titles valid now. If the effect has become a favourite
        // meanwhile, a late request for "Add to Favorites" matches nothing and is ignored, so it
        // cannot undo the change.
        if (name == pressAction()) m_list->activate(*found);
        else if (m_list->offersFavorite(*found) && name == EffectList::favoriteTitle(m_list->isFavorite(*found)))
            m_list->toggleFavorite(*found);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<EffectList> m_list;
    std::string m_id;
};

// The list: a list whose children are its cells, in reading order.
class EffectListAccessible : public QAccessibleWidget {
public:
    explicit EffectListAccessible(EffectList* list) : QAccessibleWidget(list, QAccessible::List) {}

    EffectList* list() const { return static_cast<EffectList*>(widget()); }
    int childCount() const override { return int(list()->cells().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto cells = list()->cells();
        if (index < 0 || index >= int(cells.size())) return nullptr;
        return element(cells[std::size_t(index)].id());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* cell = dynamic_cast<const EffectCellAccessible*>(child);
        if (!cell) return -1;
        const auto cells = list()->cells();
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].id() == cell->id()) return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint point = list()->mapFromGlobal(QPoint(x, y));
        for (const EffectCell& cell : list()->cells()) {
            const auto rect = list()->cellRect(cell.id());
            if (rect && rect->contains(point)) return element(cell.id());
        }
        return nullptr;
    }

private:
    // The element of a cell, registered once and kept until the cell or the list goes.
    QAccessibleInterface* element(const std::string& id) const {
        auto& known = list()->m_accessibleCells;
        const auto found = known.find(id);
        if (found != known.end())
            if (QAccessibleInterface* existing = QAccessible::accessibleInterface(found->second)) return existing;
        // Qt's registry owns the object from the next line on, and the list keeps its number.
        // setConfig() and the destructor of EffectList delete it through QAccessible when the cell
        // or the list goes.
        auto* made = new EffectCellAccessible(list(), id);
        known[id] = QAccessible::registerAccessibleInterface(made);
        return made;
    }
};

namespace {

QAccessibleInterface* effectListAccessibility(const QString& className, QObject* object) {
    if (className == QLatin1String("pluff::EffectList") && object && object->isWidgetType())
        return new EffectListAccessible(static_cast<EffectList*>(object));
    return nullptr;
}

} // namespace

// MARK: EffectList

EffectList::EffectList(ItemController* items, std::function<void(const EffectPtr&)> choose, SoundPlayerFunction play,
                       QWidget* parent)
    : QWidget(parent), m_items(items), m_choose(std::move(choose)), m_play(std::move(play)) {
    // A function-local static, so the factory is installed once per process, with the first list,
    // and not again by later ones.
    static const bool accessibilityInstalled = [] {
        QAccessible::installFactory(effectListAccessibility);
        return true;
    }();
    (void)accessibilityInstalled;
    // Without tracking, Qt sends move events just while a button is held, and the hover state
    // would not follow the pointer.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on the width through the cell size and the wrapped message, so layouts
    // must ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(tr("Effects"));
}

// The sections are rebuilt first, because the ids in them decide which previews, hover state and
// accessible elements may stay. Keeping the rest by id means that typing in the filter does not
// start over for cells still shown.
void EffectList::setConfig(Config config) {
    m_config = std::move(config);
    m_sections = EffectBrowser::cellSections(EffectBrowser::makeSections(m_config.effects, m_config.filter, m_config.packs),
                                             m_config.filter, m_config.showsNone);
    // Previews of cells no longer shown go; the others keep their thumbnails.
    std::set<std::string> shown;
    for (const auto& section : m_sections) {
        for (const auto& cell : section.cells) shown.insert(cell.id());
    }
    for (auto it = m_previews.begin(); it != m_previews.end();) {
        if (!shown.count(it->first)) it = m_previews.erase(it);
        else ++it;
    }
    if (m_hovered && !shown.count(*m_hovered)) m_hovered.reset();
    for (auto it = m_accessibleCells.begin(); it != m_accessibleCells.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        if (QAccessible::accessibleInterface(it->second)) QAccessible::deleteAccessibleInterface(it->second);
        it = m_accessibleCells.erase(it);
    }
    updateGeometry();
    update();
}

// The one source of geometry: painting, hit testing, height and accessibility build on its results
// and so agree. A null output pointer skips that output. The last entry of `cells` is an end
// marker whose y is the total height, and readers must not treat it as a cell.
void EffectList::layOut(int width, std::vector<Placed>* cells, std::vector<Header>* headers, QRect* message) const {
    const bool grid = m_config.style == EffectListStyle::grid;
    const int columns = grid ? 3 : 2;
    // At a width of 240 the grid has three cells of (240 - 12) / 3 = 76 and the list two of 117.
    // The floor of 10 keeps cells from vanishing in a very narrow widget.
    const int cellWidth = std::max(10, (width - columnSpacing * (columns - 1)) / columns);
    const int cellHeight = grid ? cellWidth : listRowHeight;
    const int rowSpacing = grid ? 6 : 0;
    const QFontMetrics metrics(font());
    int y = 0;
    bool any = false;
    for (const auto& section : m_sections) {
        if (section.title) {
            y += 10;
            const QRect rect(grid ? 0 : 6, y, width - (grid ? 0 : 6), metrics.height());
            if (headers) headers->push_back({QString::fromStdString(*section.title), rect});
            y += metrics.height() + 4;
        }
        for (std::size_t i = 0; i < section.cells.size(); ++i) {
            const int column = int(i % columns);
            // A new row starts when the column wraps; the last row is closed after the loop. With
            // 4 grid cells of 76 from y 0, the fourth lies at y 82 and the section ends at 164,
            // the gap after the last row included.
            if (column == 0 && i > 0) y += cellHeight + rowSpacing;
            if (cells) cells->push_back({section.cells[i], QRect(column * (cellWidth + columnSpacing), y, cellWidth, cellHeight)});
        }
        if (!section.cells.empty()) {
            y += cellHeight + rowSpacing;
            any = true;
        }
    }
    // The "None" cell carries no effect and does not count, so a list holding just that cell is
    // still without effects.
    const bool noEffects = std::all_of(m_sections.begin(), m_sections.end(), [](const EffectCellSection& s) {
        return std::none_of(s.cells.begin(), s.cells.end(), [](const EffectCell& c) { return c.effect != nullptr; });
    });
    // With a filter typed the message stays away, since the empty result may then come from the
    // search.
    if (m_config.emptyMessage && m_config.filter.empty() && noEffects) {
        y += (any ? 8 : 0) + 4;
        const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 1000), Qt::AlignHCenter | Qt::TextWordWrap,
                                                  *m_config.emptyMessage);
        if (message) *message = QRect(0, y, width, bounds.height());
        y += bounds.height() + 4;
    }
    if (cells) cells->push_back({EffectCell{}, QRect(0, y, 0, 0)}); // the end marker (never drawn)
}

EffectList::~EffectList() {
    for (const auto& [id, element] : m_accessibleCells)
        if (QAccessible::accessibleInterface(element)) QAccessible::deleteAccessibleInterface(element);
}

std::vector<EffectCell> EffectList::cells() const {
    std::vector<EffectCell> cells;
    for (const auto& section : m_sections) cells.insert(cells.end(), section.cells.begin(), section.cells.end());
    return cells;
}

QString EffectList::cellName(const EffectCell& cell) const {
    return cell.effect ? QString::fromStdString(cell.effect->name()) : tr("None");
}

// The grid draws a name just on hovered or selected tiles, so its tooltip gives the name and, if
// known, the pack. A list row shows the name already; its tooltip is the pack alone and may be
// empty.
QString EffectList::cellToolTip(const EffectCell& cell) const {
    const QString name = cellName(cell);
    QString packName;
    if (cell.effect) {
        const auto found = m_config.packNames.find(cell.effect->id());
        if (found != m_config.packNames.end()) packName = QString::fromStdString(found->second);
    }
    if (m_config.style == EffectListStyle::grid) return packName.isEmpty() ? name : name + QStringLiteral(" — ") + packName;
    return packName;
}

bool EffectList::isSelected(const EffectCell& cell) const {
    return cell.effect ? cell.id() == m_config.selectedID : m_config.selectedID.empty();
}

bool EffectList::offersFavorite(const EffectCell& cell) const {
    // Borders leave `toggleFavorite` unset, which turns off the star, the menu and the accessible
    // action together.
    return cell.effect && m_config.toggleFavorite;
}

bool EffectList::isFavorite(const EffectCell& cell) const {
    return cell.effect && m_config.favoriteIDs.count(cell.id()) > 0;
}

void EffectList::activate(const EffectCell& cell) {
    // The callback gets a null effect for the "None" cell and has to accept it.
    if (m_choose) m_choose(cell.effect);
    playEffectTap(m_play);
}

void EffectList::toggleFavorite(const EffectCell& cell) {
    if (offersFavorite(cell)) m_config.toggleFavorite(cell.effect);
}

int EffectList::heightForWidth(int width) const {
    std::vector<Placed> cells;
    layOut(width, &cells, nullptr, nullptr);
    // layOut() adds the end marker even for an empty list, so back() is valid, and the marker's y
    // is the total height.
    return cells.back().rect.y();
}

QSize EffectList::sizeHint() const { return {240, heightForWidth(240)}; }

// Lays the cells out at the present width instead of reading `m_cells`, so it also works before
// the first paint or after a change not painted yet. The end marker is removed first, or its
// default cell could be taken for a match.
std::optional<QRect> EffectList::cellRect(const std::string& cellID) const {
    std::vector<Placed> cells;
    layOut(width(), &cells, nullptr, nullptr);
    cells.pop_back();
    for (const Placed& placed : cells) {
        if (placed.cell.id() == cellID) return placed.rect;
    }
    return std::nullopt;
}

// The area of the star for painting and for clicks. In the list it is as tall as the row, although
// the star drawn in it is 10 high, which gives an easier target.
QRect EffectList::starRect(const QRect& cell) const {
    if (m_config.style == EffectListStyle::grid) return QRect(cell.right() - 24, cell.top() + 5, 20, 20);
    return QRect(cell.right() - 6 - 14, cell.top(), 14, cell.height());
}

void EffectList::revealCell(const std::string& cellID) {
    const auto rect = cellRect(cellID);
    if (!rect) return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            if (area->widget()) {
                const QPoint topLeft = mapTo(area->widget(), rect->topLeft());
                // ensureVisible() takes a point and margins around it: the cell's centre with half
                // its size as margins brings the whole cell into view.
                area->ensureVisible(topLeft.x() + rect->width() / 2, topLeft.y() + rect->height() / 2, rect->width() / 2,
                                    rect->height() / 2);
            }
            return;
        }
    }
}

// Searches the layout of the last paint, so a click hits what the user sees. The pointer is good
// until the next paintEvent() clears `m_cells`; before the first paint the answer is null.
const EffectList::Placed* EffectList::cellAt(const QPoint& point) const {
    for (std::size_t i = 0; i + 1 < m_cells.size(); ++i) {
        if (m_cells[i].rect.contains(point)) return &m_cells[i];
    }
    return nullptr;
}

// Previews are made when a cell is first painted, so cells that stay scrolled out of sight cost no
// rendering. The map owns them, and setConfig() drops those whose cells are gone.
EffectPreview& EffectList::preview(const EffectCell& cell) {
    auto& slot = m_previews[cell.id()];
    if (!slot) {
        slot = std::make_unique<EffectPreview>(cell.effect, m_items.data());
        connect(slot.get(), &EffectPreview::changed, this, qOverload<>(&QWidget::update));
    }
    return *slot;
}

double EffectList::thumbnailPoints(const QRect& cell) const {
    return m_config.style == EffectListStyle::grid ? cell.width() : 24;
}

QString EffectList::favoriteTitle(bool favorite) {
    return favorite ? tr("Remove from Favorites") : tr("Add to Favorites");
}

void EffectList::paintEvent(QPaintEvent* event) {
    m_cells.clear();
    std::vector<Header> headers;
    QRect message;
    layOut(width(), &m_cells, &headers, &message);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont headerFont = font();
    headerFont.setPointSizeF(11 * 0.75 * 1.2);
    headerFont.setWeight(QFont::DemiBold);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    painter.setFont(headerFont);
    painter.setPen(secondary);
    for (const Header& header : headers) {
        painter.drawText(header.rect, Qt::AlignLeft | Qt::AlignVCenter, header.title);
    }
    // The bound leaves out the end marker. Cells outside the exposed area are skipped, which also
    // keeps their thumbnails from being requested.
    for (std::size_t i = 0; i + 1 < m_cells.size(); ++i) {
        if (m_cells[i].rect.intersects(event->rect())) paintCell(painter, m_cells[i]);
    }
    if (!message.isNull() && m_config.emptyMessage) {
        painter.setFont(font());
        painter.setPen(secondary);
        painter.drawText(message, Qt::AlignHCenter | Qt::TextWordWrap, *m_config.emptyMessage);
    }
}

void EffectList::paintCell(QPainter& painter, const Placed& placed) {
    const EffectCell& cell = placed.cell;
    const QRect rect = placed.rect;
    const std::string id = cell.id();
    const bool selected = isSelected(cell);
    const bool hovering = m_hovered == id;
    const bool favorite = isFavorite(cell);
    const bool hasStar = offersFavorite(cell);
    const QString name = cellName(cell);
    const QColor accent = palette().color(QPalette::Highlight);
    EffectPreview& thumb = preview(cell);
    const double points = thumbnailPoints(rect);
    thumb.request(points);

    if (m_config.style == EffectListStyle::list) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect), 6, 6);
        if (selected) painter.fillPath(shape, accent);
        else if (hovering) {
            QColor tint = palette().color(QPalette::WindowText);
            tint.setAlphaF(0.06f);
            painter.fillPath(shape, tint);
        }
        const QRectF square(rect.left() + 6, rect.center().y() - 11.5, 24, 24);
        QPainterPath clip;
        clip.addRoundedRect(square, 5, 5);
        painter.save();
        painter.setClipPath(clip);
        drawFilled(painter, square, thumb.base());
        if (const auto image = thumb.thumbnail()) drawFilled(painter, square, *image);
        painter.restore();
        QFont nameFont = font();
        nameFont.setPointSizeF(11 * 0.75 * 1.2);
        painter.setFont(nameFont);
        painter.setPen(selected ? QColor(Qt::white) : palette().color(QPalette::WindowText));
        // Room for the star is reserved when the effect can be a favourite, not when the star is
        // drawn, so the name is not cut differently as the pointer enters.
        const QRect textRect(int(square.right()) + 8, rect.top(), rect.right() - int(square.right()) - 8 - (hasStar ? 22 : 6),
                             rect.height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, textRect.width()));
        // An outlined star appears under the pointer, and a filled one stays for favourites.
        // mouseReleaseEvent() tests the same condition and has to stay in step with it.
        if (hasStar && (favorite || hovering)) {
            const QRect star = starRect(rect);
            const QColor color = selected ? QColor(Qt::white) : palette().color(QPalette::PlaceholderText);
            paintStar(painter, QRectF(star.center().x() - 5, star.center().y() - 5, 10, 10), favorite, color);
        }
        return;
    }

    EffectTileLook look;
    look.name = name;
    // Borders get the radius 0, so that the clip does not round off the corners of the frame they
    // draw.
    look.radius = cell.effect && cell.effect->type() == EffectType::border
                      ? 0
                      : PluffState::shared().theme().gridItemCornerRadius;
    look.selected = selected;
    look.nameBand = selected || hovering;
    paintEffectTile(painter, QRectF(rect), thumb.base(), thumb.thumbnail(), look, palette(), font());
    if (hasStar && (favorite || hovering)) {
        const QRect star = starRect(rect);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.35)));
        painter.drawEllipse(star);
        paintStar(painter, QRectF(star.center().x() - 5, star.center().y() - 5.5, 10, 10), favorite, Qt::white);
    }
}

void EffectList::mouseMoveEvent(QMouseEvent* event) {
    const Placed* placed = cellAt(event->position().toPoint());
    std::optional<std::string> hovered;
    if (placed) hovered = placed->cell.id();
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

void EffectList::leaveEvent(QEvent*) {
    if (m_hovered) {
        m_hovered.reset();
        update();
    }
}

void EffectList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    const Placed* placed = cellAt(point);
    if (!placed) return;
    // Copied, because the callbacks below can rebuild the list, and a repaint clears `m_cells`,
    // which the pointer refers to.
    const EffectCell cell = placed->cell;
    // A star that is not drawn must not catch the click; a click in that corner then chooses the
    // effect.
    const bool starShown = offersFavorite(cell) && (isFavorite(cell) || m_hovered == cell.id());
    if (starShown && starRect(placed->rect).contains(point)) {
        toggleFavorite(cell);
        return;
    }
    activate(cell);
}

void EffectList::contextMenuEvent(QContextMenuEvent* event) {
    const Placed* placed = cellAt(event->pos());
    if (!placed || !placed->cell.effect || !m_config.toggleFavorite) return;
    // The shared pointer keeps the effect alive while exec() runs its own event loop, in which the
    // list may be rebuilt and repainted. `placed` must not be used after that.
    const EffectPtr effect = placed->cell.effect;
    QMenu menu;
    menu.addAction(favoriteTitle(m_config.favoriteIDs.count(effect->id()) > 0),
                   [this, effect] { m_config.toggleFavorite(effect); });
    menu.exec(event->globalPos());
}

bool EffectList::event(QEvent* event) {
    // Tooltips are handled here because a widget has a single tooltip text, while these differ by
    // cell. An empty text hides one still open from the cell before.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Placed* placed = cellAt(help->pos());
        QString text;
        if (placed && placed->rect.isValid()) text = cellToolTip(placed->cell);
        if (text.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

// MARK: EffectStepKeyFilter

EffectStepKeyFilter::EffectStepKeyFilter(QWidget* anchor, std::function<bool(bool)> step)
    : QObject(anchor), m_anchor(anchor), m_step(std::move(step)) {
    // Installed on the application, so the keys work wherever the focus is in the anchor's window,
    // text fields apart. The anchor owns the filter as its parent.
    qApp->installEventFilter(this);
}

EffectStepKeyFilter::~EffectStepKeyFilter() {
    // qApp is null when the application object has gone first.
    if (qApp) qApp->removeEventFilter(this);
}

bool EffectStepKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !m_anchor || !m_step) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    // Compares the typed text, not the key code, and lets Shift and Alt through, as some keyboard
    // layouts need a modifier for the brackets.
    const QString text = key->text();
    if (text != QLatin1String("]") && text != QLatin1String("[")) return false;
    // The same key press passes through the native window object before it reaches a widget.
    // Accepting widgets alone keeps one press from stepping twice.
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* window = m_anchor->window();
    if (!widget || widget->window() != window || !m_anchor->isVisible()) return false;
    if (QApplication::activeWindow() != window) return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    QWidget* focus = QApplication::focusWidget();
    // In a text field the brackets are ordinary input, for instance in the search field of the
    // section.
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return false;
    // True swallows the key; false, when no step was made, lets it go on to the widget it was
    // meant for.
    return m_step(text == QLatin1String("]"));
}

namespace {

// "The chosen effect isn’t in any loaded pack…", under a section's header: settings (a preset, or
// what the window last used) that name an effect no loaded pack holds draw no effect, and say so.
QLabel* missingEffectNote(const QString& text) {
    auto* note = new QLabel(text);
    note->setObjectName(QStringLiteral("missingEffect"));
    note->setWordWrap(true);
    note->setFont(inspectorControlFont());
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    note->setPalette(palette);
    note->hide();
    return note;
}

// Whether the chosen effect or border is missing: set, but in no loaded pack once the packs loaded.
bool isMissing(const EffectChoice& choice, const EffectsController& packs) {
    // hasLoaded() keeps the note from showing while the packs are still loading and their effects
    // cannot be found yet.
    return choice.isSet() && packs.hasLoaded() && !packs.effect(choice.id);
}

} // namespace

// MARK: SidebarEffects

SidebarEffects::SidebarEffects(EffectSectionParts parts, QWidget* parent)
    : EnabledActionItem(SectionLayout::title(Section::effects), tr("Apply styles to the image"),
                        QString::fromStdString(PluffState::shared().theme().sidebarIconCameraFilters), new QWidget,
                        nullptr, parts.defaults, parent),
      m_parts(std::move(parts)), m_style(makeStyleToggle()), m_packPicker(new InspectorPicker),
      m_search(new NativeSearchField), m_intensity(new DoubleSlider(0, 1)) {
    if (!m_parts.effects) m_parts.effects = &EffectsController::shared();
    if (!m_parts.favorites) m_parts.favorites = &FavoriteEffects::shared();
    UserDefaults& defaults = defaultsOf(m_parts);
    // The empty widget given to the base class above is fetched back as the first item of the
    // content area, so this relies on the base class placing it there.
    QWidget* content = contentArea()->layout()->itemAt(0)->widget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(m_style);
    inspectorControlStyle(*m_packPicker);
    header->addWidget(m_packPicker, 1);
    header->addWidget(m_search, 1);
    layout->addLayout(header);
    m_missing = missingEffectNote(tr("The chosen effect isn’t in any loaded pack, so none is applied. Choose "
                                     "another one, or open its pack again."));
    layout->addWidget(m_missing);

    auto* intensity = new QWidget;
    auto* intensityLayout = new QHBoxLayout(intensity);
    intensityLayout->setContentsMargins(0, 0, 0, 0);
    m_intensity->setFixedHeight(20);
    auto* text = new QLabel;
    text->setFixedWidth(27 + 8);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text->setFont(inspectorControlFont());
    m_intensityText = text;
    intensityLayout->addWidget(m_intensity, 1);
    intensityLayout->addWidget(text);
    m_intensityRow = new ActionField(tr("Intensity"), 96, intensity);
    layout->addWidget(m_intensityRow);

    m_list = new EffectList(
        m_parts.items,
        [this](const EffectPtr& effect) {
            // Stores the choice and nothing else; the list shows it once the change signal has led
            // through refresh() to setConfig().
            editSettings(m_parts, [&](ProcessParams& settings) { settings.effects = EffectBrowser::withEffect(settings.effects, effect); });
        },
        m_parts.play);
    layout->addWidget(m_list);
    new EffectStepKeyFilter(m_list, [this](bool forward) { return step(forward); });

    connect(m_style, &QToolButton::clicked, this, [this] {
        UserDefaults& defaults = defaultsOf(m_parts);
        // Read with the same fallback as in refresh(). If the two differed, the first click with
        // nothing stored would write the style already shown and seem to do nothing.
        const EffectListStyle style =
            effectListStyle(defaults.value(QLatin1String(effectsViewStyleKey)).toString(), EffectListStyle::grid);
        defaults.setValue(QLatin1String(effectsViewStyleKey),
                          textValue(style == EffectListStyle::grid ? EffectListStyle::list : EffectListStyle::grid));
    });
    connect(m_packPicker, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        editSettings(m_parts, [&](ProcessParams& settings) { settings.effects.packId = value.toString().toStdString(); });
    });
    // textEdited comes from typing alone. textChanged would also fire for the setText() in
    // refresh() and write the settings again.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& typed) {
        editSettings(m_parts, [&](ProcessParams& settings) { settings.effects.filter = typed.toStdString(); });
    });
    connect(m_intensity, &DoubleSlider::valueMoved, this, [this](double value) {
        editSettings(m_parts, [&](ProcessParams& settings) { settings.effects.intensity = value; });
    });
    connect(&defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey) || key == QLatin1String(effectsViewStyleKey)) refresh();
    });
    connect(m_parts.effects, &EffectsController::packsChanged, this, &SidebarEffects::refresh);
    // A pack edited in its editor: effects added or removed, the pack renamed.
    connect(m_parts.effects, &EffectsController::packContentsChanged, this, &SidebarEffects::refresh);
    connect(m_parts.favorites, &FavoriteEffects::changed, this, &SidebarEffects::refresh);
    // The signals tell of changes, so the first state has to be loaded here.
    refresh();
}

PackList SidebarEffects::packs() const { return m_parts.effects->effectPacks(); }

QString SidebarEffects::intensityText() const { return static_cast<QLabel*>(m_intensityText)->text(); }

void SidebarEffects::refresh() {
    UserDefaults& defaults = defaultsOf(m_parts);
    const ProcessParams settings = loadStoredSettings(defaults);
    const EffectsParams& effects = settings.effects;
    const PackList packs = this->packs();
    const EffectListStyle style =
        effectListStyle(defaults.value(QLatin1String(effectsViewStyleKey)).toString(), EffectListStyle::grid);
    showStyle(*m_style, style);

    std::vector<InspectorPicker::Option> options{{tr("All Packs"), QString()},
                                                 {tr("Favorites"), QString::fromStdString(favoritesPackID)},
                                                 {QString(), QVariant()}};
    for (const auto& pack : packs) options.push_back({QString::fromStdString(pack->name()), QString::fromStdString(pack->id())});
    m_packPicker->setOptions(std::move(options));
    m_packPicker->setSelection(QString::fromStdString(EffectBrowser::normalizedPackID(packs, effects.packId)));
    // setText() moves the cursor to the end, so it is left out while the field already holds the
    // stored filter, as it does after a typed letter.
    if (m_search->text().toStdString() != effects.filter) m_search->setText(QString::fromStdString(effects.filter));
    // An intensity that is infinite or NaN puts the slider at 0, while the text beside it becomes
    // a dash.
    m_intensity->setDoubleValue(std::isfinite(effects.intensity) ? effects.intensity : 0);
    static_cast<QLabel*>(m_intensityText)->setText(AdjustmentEdits::percentText(effects.intensity));
    m_intensityRow->setEnabled(effects.effect.isSet());
    m_missing->setVisible(effects.enabled && isMissing(effects.effect, *m_parts.effects));

    const std::set<std::string> favorites = m_parts.favorites->idSet();
    EffectList::Config config;
    config.effects = EffectBrowser::visibleEffects(packs, effects.packId, favorites);
    config.selectedID = EffectBrowser::selectedEffectID(effects);
    config.filter = effects.filter;
    config.style = style;
    config.packs = EffectBrowser::groupingPacks(packs, effects.packId);
    config.packNames = EffectBrowser::packNames(packs, effects.packId);
    config.showsNone = true;
    config.favoriteIDs = favorites;
    // Changes the favourites, not the settings; their own changed signal leads back to refresh(),
    // which updates the stars.
    config.toggleFavorite = [this](const EffectPtr& effect) { m_parts.favorites->toggle(effect->id()); };
    if (EffectBrowser::normalizedPackID(packs, effects.packId) == favoritesPackID)
        config.emptyMessage = tr("Star effects to see them here.");
    config.scrollIDPrefix = QStringLiteral("effect-cell:");
    m_list->setConfig(std::move(config));
}

bool SidebarEffects::step(bool forward) {
    UserDefaults& defaults = defaultsOf(m_parts);
    ProcessParams settings = loadStoredSettings(defaults);
    const auto step = EffectBrowser::stepEffects(settings.effects, packs(), m_parts.favorites->idSet(), forward);
    if (!step) return false;
    // When the step changes nothing, the settings are not written and no sound plays, but the cell
    // is still scrolled into view.
    if (step->changes) {
        settings.effects = EffectBrowser::withEffect(settings.effects, step->neighbour);
        storeSettings(defaults, settings);
        playEffectTap(m_parts.play);
    }
    m_list->revealCell(step->cellID());
    return true;
}

// MARK: SidebarBorders

SidebarBorders::SidebarBorders(EffectSectionParts parts, QWidget* parent)
    : EnabledActionItem(SectionLayout::title(Section::borders), tr("Apply border decoration"),
                        QString::fromStdString(PluffState::shared().theme().sidebarIconCameraFilters), new QWidget,
                        nullptr, parts.defaults, parent),
      m_parts(std::move(parts)), m_style(makeStyleToggle()), m_search(new NativeSearchField) {
    // Works as SidebarEffects does, without a pack picker, intensity, favourites or stepping by
    // key.
    if (!m_parts.effects) m_parts.effects = &EffectsController::shared();
    UserDefaults& defaults = defaultsOf(m_parts);
    QWidget* content = contentArea()->layout()->itemAt(0)->widget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(m_style);
    header->addWidget(m_search, 1);
    layout->addLayout(header);
    m_missing = missingEffectNote(tr("The chosen border isn’t in any loaded pack, so none is applied. Choose "
                                     "another one, or open its pack again."));
    layout->addWidget(m_missing);
    m_list = new EffectList(
        m_parts.items,
        [this](const EffectPtr& border) {
            editSettings(m_parts, [&](ProcessParams& settings) { settings.border = EffectBrowser::withBorder(settings.border, border); });
        },
        m_parts.play);
    layout->addWidget(m_list);

    connect(m_style, &QToolButton::clicked, this, [this] {
        UserDefaults& defaults = defaultsOf(m_parts);
        const EffectListStyle style =
            effectListStyle(defaults.value(QLatin1String(bordersViewStyleKey)).toString(), EffectListStyle::list);
        defaults.setValue(QLatin1String(bordersViewStyleKey),
                          textValue(style == EffectListStyle::grid ? EffectListStyle::list : EffectListStyle::grid));
    });
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& typed) {
        editSettings(m_parts, [&](ProcessParams& settings) { settings.border.filter = typed.toStdString(); });
    });
    connect(&defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey) || key == QLatin1String(bordersViewStyleKey)) refresh();
    });
    connect(m_parts.effects, &EffectsController::packsChanged, this, &SidebarBorders::refresh);
    connect(m_parts.effects, &EffectsController::packContentsChanged, this, &SidebarBorders::refresh);
    refresh();
}

void SidebarBorders::refresh() {
    UserDefaults& defaults = defaultsOf(m_parts);
    const ProcessParams settings = loadStoredSettings(defaults);
    const EffectListStyle style =
        effectListStyle(defaults.value(QLatin1String(bordersViewStyleKey)).toString(), EffectListStyle::list);
    showStyle(*m_style, style);
    if (m_search->text().toStdString() != settings.border.filter)
        m_search->setText(QString::fromStdString(settings.border.filter));
    EffectList::Config config;
    // `packNames` and `toggleFavorite` stay unset for borders, so the grid tooltip is the name
    // alone, list rows have no tooltip and no stars are offered.
    config.effects = EffectBrowser::effectsOf(m_parts.effects->borderPacks());
    m_missing->setVisible(settings.border.enabled && isMissing(settings.border.border, *m_parts.effects));
    config.selectedID = EffectBrowser::selectedBorderID(settings.border);
    config.filter = settings.border.filter;
    config.style = style;
    config.showsNone = true;
    config.scrollIDPrefix = QStringLiteral("border-cell:");
    m_list->setConfig(std::move(config));
}

} // namespace pluff
