/*
 * Shows a Model's items as a list or a grid of tiles and turns keys, clicks and drags into calls
 * on that Model, which holds the selection. Most outside signals lead to scheduleRefresh;
 * refreshNow then builds a fresh ImageListRow per item, compares it with m_rows and announces just
 * the rows that differ. The delegate reads m_rows through callbacks made in the constructor, and
 * its requests for pictures create thumbnails whose changes come back as another refresh. Fades,
 * spinners and the reveal share the timer m_animation and the clock now(), which counts in
 * seconds.
 */
#include "Pluff/ImageList/Widgets/ImageListView.h"

#include "Pluff/Analysis/AnalysisScheduling.h"
#include "Pluff/Descriptions/ImageDescribeService.h"
#include "Pluff/Estimates/ImageListSizeEstimator.h"
#include "Pluff/ImageList/ImageListEstimates.h"
#include "Pluff/ImageList/ImageListLayout.h"
#include "Pluff/ImageList/ImageListSettings.h"
#include "Pluff/ImageList/Widgets/ImageListThumbnail.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/Timers.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QAbstractListModel>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QProxyStyle>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

namespace pluff {

// MARK: Item model

// One row per listed item; the rows themselves live in the view.
class ImageListView::ItemModel final : public QAbstractListModel {
public:
    explicit ItemModel(ImageListView& view) : QAbstractListModel(&view), m_view(view) {}

    // A flat list must answer 0 for a valid parent, otherwise Qt would take each row to have
    // children of its own.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_view.m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(m_view.m_rows.size())) return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            const ImageListRow& row = m_view.m_rows[std::size_t(index.row())];
            return QString::fromStdString(row.uniqueName.value_or(row.item->originalName()));
        }
        if (role == Qt::AccessibleDescriptionRole || role == Qt::ToolTipRole) {
            // The size sentence, as the caption's tooltip says it.
            const ImageListRow& row = m_view.m_rows[std::size_t(index.row())];
            if (auto found = m_view.m_captions.find(row.item->id()); found != m_view.m_captions.end())
                return QString::fromStdString(found->second.tooltip());
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Rows are enabled but not selectable for Qt, because the selection lives in m_model and
        // reaches the delegate through the row's selected flag.
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

    void reset(std::vector<ImageListRow> rows) {
        // The rows are swapped between the two reset calls, so that the view drops its old indexes
        // before the row count changes under it.
        beginResetModel();
        m_view.m_rows = std::move(rows);
        endResetModel();
    }
    void changed(int row) { emit dataChanged(index(row), index(row)); }

private:
    ImageListView& m_view;
};

// MARK: Making

namespace {

constexpr double captionFadeDuration = 0.3;
constexpr double nameFadeDuration = 0.25;

// Seconds since the first call, from a timer that starts then. Only differences between two
// readings mean anything. A clock passed in through Parts must also count in seconds, since the
// fade durations are compared with it directly.
double steadySeconds() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

// The shared services serve the shared model: a list over a model of its own (a test's) feeds
// nothing unless it is given where to.
ImageListView::ItemsRequest orDefault(ImageListView::ItemsRequest request, bool sharedModel,
                                      ImageListView::ItemsRequest fallback) {
    // A request passed in by the caller wins, even over the shared model.
    if (request) return request;
    if (sharedModel) return fallback;
    // A callable that does nothing, so that m_analyse, m_update and m_appeared can be called
    // without testing for an empty function.
    return [](const auto&, const auto&) {};
}

// The application's model, whether the list was given it or not.
bool sharedModel(const ImageListView::Parts& parts) { return !parts.model || Model::isShared(parts.model); }

// Overlay scroll bars whatever the desktop prefers: the bar lies over the content, so the grid
// keeps its columns when it appears.
class OverlayScrollerStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ScrollBar_Transient) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// Each part left null falls back to the shared or default object. m_ownEstimates is filled only
// when no estimates are given, and it has to be set up before m_estimates, which then refers to
// the object it holds.
ImageListView::ImageListView(Parts parts, QWidget* parent)
    : QListView(parent), m_model(parts.model ? *parts.model : Model::shared()),
      m_defaults(parts.defaults ? *parts.defaults : UserDefaults::shared()),
      m_state(parts.state ? *parts.state : PluffState::shared()),
      m_ownEstimates(parts.estimates ? nullptr : ImageListEstimates::of(ImageListSizeEstimator::shared())),
      m_estimates(parts.estimates ? *parts.estimates : *m_ownEstimates),
      m_analyse(orDefault(parts.analyse, sharedModel(parts), [](const auto& items, const auto& settings) { scheduleImageAnalysis(items, settings); })),
      m_update(orDefault(parts.update, sharedModel(parts), [](const auto& items, const auto& settings) {
          ImageListSizeEstimator::shared().update(items, settings);
      })),
      m_appeared(orDefault(parts.appeared, sharedModel(parts), [](const auto& items, const auto& settings) {
          ImageListSizeEstimator::shared().noteAppearedItems(items, settings);
      })),
      m_timers(parts.timers ? *parts.timers : TimerSource::qt()),
      m_clock(parts.clock ? parts.clock : steadySeconds),
      m_fileManager(parts.fileManager ? parts.fileManager : desktopFileManager()), m_actions(std::move(parts.actions)),
      m_uniqueNames(parts.variables) {
    setObjectName(QStringLiteral("pluff-image-list"));
    auto* overlay = new OverlayScrollerStyle;
    // setStyle does not take ownership of the style, so the view is made its parent and deletes
    // it.
    overlay->setParent(this);
    setStyle(overlay);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt measures one item and uses its size for all of them, which keeps long lists quick to lay
    // out. Within one style the rows must therefore all have the same size.
    setUniformItemSizes(true);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);

    m_itemModel = new ItemModel(*this);
    setModel(m_itemModel);
    // The delegate keeps no copy of the view's state but asks for it through these callbacks. The
    // row callback hands out a pointer into m_rows, good only until the next refresh replaces the
    // rows, and null for an index outside them.
    ImageListDelegate::Source source;
    source.row = [this](int row) -> const ImageListRow* {
        return row >= 0 && std::size_t(row) < m_rows.size() ? &m_rows[std::size_t(row)] : nullptr;
    };
    source.settings = [this]() -> const ProcessParams& { return m_settings; };
    source.thumbnail = [this](const ImageListRow& row, int pixelSize) { return thumbnailImage(row, pixelSize); };
    source.opacity = [this](int row) { return rowOpacity(row); };
    source.clock = [this] { return now(); };
    source.windowActive = [this] { return isActiveWindow(); };
    source.increasedContrast = [] { return false; };
    source.tileCell = [this] { return gridSize(); };
    source.captionChange = [this](int row) { return captionChange(row); };
    source.nameChange = [this](int row) { return nameChange(row); };
    m_delegate = new ImageListDelegate(std::move(source), this);
    setItemDelegate(m_delegate);

    readSettings();
    // Runs a while after an edit was announced, see editsAnnounced, so that analysis and size
    // estimates don't start at once on each small edit. The redraw does not wait for it.
    m_editsDebounce = m_timers.makeTimer([this] {
        requestAnalysis();
        requestUpdate();
    });
    // Announcements come on the thread that made the change; the list takes them on its own.
    m_editsSubscription = Item::subscribeEditsChanged([alive = std::weak_ptr<bool>(m_alive), this](const auto& item) {
        // Only the id travels to the main thread. The weak pointer is tested there and not here,
        // because the list may be destroyed between the announcement and the moment the posted
        // call runs.
        const Uuid id = item->id();
        runOnMainThread([alive, this, id] {
            if (alive.lock()) editsAnnounced(id);
        });
    });

    connect(&m_defaults, &UserDefaults::changed, this, &ImageListView::settingChanged);
    connect(&m_model, &Model::itemsChanged, this, &ImageListView::itemsChanged);
    connect(&m_model, &Model::selectedItemsChanged, this, &ImageListView::scheduleRefresh);
    connect(&m_model, &Model::itemChanged, this, [this] {
        // Refreshed at once and not scheduled: scrolling needs an index for the current item, and
        // the item model has to hold its row by then.
        refreshNow();
        scrollToCurrentItem();
    });
    connect(&m_estimates, &ImageListEstimates::changed, this, &ImageListView::scheduleRefresh);
    // An export that has ended wrote files beside the originals that the next one steps around.
    connect(&m_model.exportController(), &ExportController::changed, this, [this] {
        const bool busy = m_model.exportController().busy();
        // Acts only on the step from busy to idle. With the stored flag true and busy now false,
        // the names are forgotten and worked out anew; announcements during an export, or while
        // idle, just store the flag.
        if (std::exchange(m_exportBusy, busy) && !busy) {
            m_uniqueNames.forget();
            scheduleRefresh();
        }
    });
    connect(&ImageDescribeService::shared(), &ImageDescribeService::changed, this, &ImageListView::scheduleRefresh);
    connect(&m_state, &PluffState::themeChanged, viewport(), qOverload<>(&QWidget::update));
    m_animation.setInterval(33);
    connect(&m_animation, &QTimer::timeout, this, &ImageListView::animationTick);
    // Installed on the application because the fields whose Return key eventFilter looks for are
    // other widgets, not children of this view.
    qApp->installEventFilter(this);

    applyStyle();
    // Remembers the ids listed from the start, so that an itemsChanged with the same items in the
    // same order is recognised as no change. Analysis and estimates are not requested here;
    // showEvent does that when the list first appears.
    m_listedIDs.clear();
    for (const auto& item : m_model.items()) m_listedIDs.push_back(item->id());
    refreshNow();
}

ImageListView::~ImageListView() {
    // Stops further announcements. Calls already posted to the main thread find their weak pointer
    // expired once m_alive is gone with the view.
    Item::unsubscribeEditsChanged(m_editsSubscription);
    *m_alive = false;
}

double ImageListView::now() const { return m_clock(); }

// MARK: Settings

void ImageListView::readSettings() {
    m_settings = SettingsText(*m_defaults.settings()).load();
    m_style = storedImageListStyle(m_defaults);
    m_autoEstimate = m_defaults.read(autoEstimateCompressedSizeKey);
    m_showEffect = m_defaults.read(showEffectOnThumbnailsKey);
    m_fullSizeBarcodeSearch = m_defaults.read(fullSizeBarcodeSearchKey);
}

// Reacts to a changed default by its key, and most branches return early when the value read back
// equals the one held. What follows depends on who uses the value: settings affect analysis,
// estimates and rows, the barcode switch only analysis, and the effect switch only what is drawn.
void ImageListView::settingChanged(const QString& key) {
    if (key == QLatin1String(SettingsText::settingsKey)) {
        ProcessParams settings = SettingsText(*m_defaults.settings()).load();
        if (settings == m_settings) return;
        m_settings = std::move(settings);
        // makeRow copies this count into each row, so rows built after a change of settings can be
        // told from earlier ones even where their other fields agree.
        ++m_settingsGeneration;
        requestAnalysis();
        requestUpdate();
        scheduleRefresh();
    } else if (key == QLatin1String(imageListStyleKey)) {
        const ImageListStyle style = storedImageListStyle(m_defaults);
        if (style == m_style) return;
        m_style = style;
        applyStyle();
        refreshNow();
    } else if (key == autoEstimateCompressedSizeKey) {
        const bool on = m_defaults.read(autoEstimateCompressedSizeKey);
        if (on == m_autoEstimate) return;
        m_autoEstimate = on;
        requestUpdate();
        scheduleRefresh();
    } else if (key == showEffectOnThumbnailsKey) {
        m_showEffect = m_defaults.read(showEffectOnThumbnailsKey);
        scheduleRefresh();
    } else if (key == fullSizeBarcodeSearchKey) {
        const bool on = m_defaults.read(fullSizeBarcodeSearchKey);
        if (on == m_fullSizeBarcodeSearch) return;
        m_fullSizeBarcodeSearch = on;
        requestAnalysis();
    }
}

void ImageListView::requestAnalysis() { m_analyse(m_model.items(), m_settings); }

void ImageListView::requestUpdate() { m_update(m_model.items(), m_settings); }

// Raising the item's count lets refreshNow see a difference in its row although the item object is
// the same. The redraw comes with the next turn of the event loop, while analysis and estimates
// wait for the 100 ms timer.
void ImageListView::editsAnnounced(const Uuid& id) {
    ++m_itemGenerations[id];
    m_editsDebounce->start(std::chrono::milliseconds(100));
    scheduleRefresh();
}

// MARK: Layout

void ImageListView::applyStyle() {
    if (m_style == ImageListStyle::list) {
        setViewMode(QListView::ListMode);
        setFlow(QListView::TopToBottom);
        setWrapping(false);
        // An empty grid size gives the row size back to the delegate. If the size set for tiles
        // stayed, list rows would be laid out in tile cells after a switch from grid to list.
        setGridSize(QSize());
        setSpacing(0);
        setViewportMargins(int(imageListSidePadding), 0, int(imageListSidePadding), int(imageListBottomPadding));
    } else {
        setViewMode(QListView::ListMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setSpacing(0);
        // Every cell carries the spacing on its right, so the right padding is the rest of it.
        setViewportMargins(int(imageListSidePadding), 0, int(imageListSidePadding - imageListGridSpacing),
                           int(imageListBottomPadding));
    }
    // Needs the margins and flow set above, as it reads the margins back to work out the width for
    // the tiles.
    updateVerticalStep();
}

// Works out how many items one press of Up or Down moves by, and in the grid also the cell size.
// It has to run again whenever the width, the margins or the style change, or the arrow keys would
// no longer match the columns on screen.
void ImageListView::updateVerticalStep() {
    // The width the tiles share: the view less its side padding (the scroll bar lies over the
    // content and takes none).
    const QMargins margins = viewportMargins();
    const double layoutWidth = double(width() - margins.left() - margins.right() - 2 * frameWidth());
    // The margins are added back, so imageListVerticalStep gets the width of the whole view inside
    // its frame, not just the part the tiles share.
    m_verticalStep = imageListVerticalStep(m_style, layoutWidth + margins.left() + margins.right());
    if (m_style == ImageListStyle::grid) {
        // One point to spare: the view wraps a cell that would end exactly at the edge.
        const int cell = std::max(int(imageListMinimumColumn + imageListGridSpacing),
                                  int(std::floor((layoutWidth - 1) / std::max(1, m_verticalStep))));
        const double side = cell - imageListGridSpacing - 8;
        const QSize grid(cell, int(std::ceil(imageListTileHeight(side) + imageListGridSpacing)));
        if (gridSize() != grid) setGridSize(grid);
    }
    doItemsLayout();
}

void ImageListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    const int before = m_verticalStep;
    updateVerticalStep();
    if (before != m_verticalStep) viewport()->update();
}

void ImageListView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    // Later shows, such as after hiding the panel, ask for nothing again; from then on
    // itemsChanged and settingChanged send the requests.
    if (m_appearedOnce) return;
    m_appearedOnce = true;
    updateVerticalStep();
    m_analyse(m_model.items(), m_settings);
    m_update(m_model.items(), m_settings);
    m_appeared(m_model.items(), m_settings);
}

void ImageListView::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    // The delegate asks for isActiveWindow() through its source, so the rows must be repainted
    // when the window gains or loses activation.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange) viewport()->update();
}

// MARK: Rows

void ImageListView::itemsChanged() {
    std::vector<Uuid> ids;
    for (const auto& item : m_model.items()) ids.push_back(item->id());
    if (ids == m_listedIDs) return;
    m_listedIDs = ids;
    // Forget what belonged to images that left the list.
    const std::set<Uuid> listed(ids.begin(), ids.end());
    // Destroying a thumbnail also cuts its connection to this view, so a render that finishes
    // later can't bring back a count for an item that has left.
    std::erase_if(m_thumbnails, [&](const auto& entry) { return !listed.contains(entry.first); });
    std::erase_if(m_itemGenerations, [&](const auto& entry) { return !listed.contains(entry.first); });
    refreshNow();
    m_analyse(m_model.items(), m_settings);
    m_update(m_model.items(), m_settings);
    m_appeared(m_model.items(), m_settings);
}

void ImageListView::scheduleRefresh() {
    // Merges many signals in one turn of the event loop into a single refresh. refreshNow clears
    // the flag, so when it was called directly in the meantime the timer finds nothing left to do.
    if (m_refreshScheduled) return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshScheduled) refreshNow();
    });
}

// Takes a snapshot of all that the row shows, so that refreshNow can find changes by comparing two
// rows. index must be a valid position in the model's items. With A, B and C listed and A and B
// selected, the row for B gets selectedAbove true, selectedBelow false and a selectionCount of 2;
// the row for C gets a count of 0.
ImageListRow ImageListView::makeRow(const std::shared_ptr<Item>& item, int index,
                                    const std::vector<std::string>& names) const {
    const auto& items = m_model.items();
    ImageListRow row;
    row.item = item;
    row.style = m_style;
    // When there are fewer names than items the row stays without a unique name, and readers such
    // as ItemModel::data fall back to another one.
    if (std::size_t(index) < names.size()) row.uniqueName = names[std::size_t(index)];
    row.selected = m_model.isSelected(item);
    row.selectedAbove = index >= 1 && m_model.isSelected(items[std::size_t(index - 1)]);
    row.selectedBelow = std::size_t(index + 1) < items.size() && m_model.isSelected(items[std::size_t(index + 1)]);
    row.index = index;
    row.selectionCount = row.selected ? int(m_model.selectedItems().size()) : 0;
    row.settingsGeneration = m_settingsGeneration;
    row.autoEstimateCompressedSize = m_autoEstimate;
    row.showEffectOnThumbnails = m_showEffect;
    row.estimate = m_estimates.estimate(*item);
    row.originalPixels = m_estimates.originalPixels(*item);
    row.originalBytes = item->fileSize();
    row.isEstimating = m_estimates.isEstimating(*item);
    row.isFailed = m_estimates.isFailed(*item);
    if (row.isFailed) row.failureReason = m_estimates.failureReason(*item);
    // An estimate may still be there from earlier settings, so having one and having a current one
    // are kept apart; the caption phase depends on both.
    row.estimateIsCurrent = row.estimate && m_estimates.hasCurrentEstimate(*item, m_settings);
    const auto& describer = ImageDescribeService::shared();
    row.descriptionStatus = describer.status(*item);
    row.describingNow = describer.activeItemID() == item->id();
    if (auto found = m_itemGenerations.find(item->id()); found != m_itemGenerations.end())
        row.itemGeneration = found->second;
    return row;
}

// Brings m_rows, captions, names and the animation timer in line with the model, in that order.
// The caption and name steps go through m_lastRedrawn, which must by then hold the indexes of the
// rows just replaced.
void ImageListView::refreshNow() {
    m_refreshScheduled = false;
    const auto& items = m_model.items();
    const std::vector<std::string>& names = m_uniqueNames.names(items, m_settings);
    std::vector<ImageListRow> rows;
    rows.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) rows.push_back(makeRow(items[i], int(i), names));

    m_lastRedrawn.clear();
    // The same items in the same order allow an update row by row, which keeps the view's layout.
    // Any other difference needs a model reset, and then each row counts as redrawn.
    bool sameItems = rows.size() == m_rows.size();
    for (std::size_t i = 0; sameItems && i < rows.size(); ++i) sameItems = rows[i].item == m_rows[i].item;
    if (!sameItems) {
        for (std::size_t i = 0; i < rows.size(); ++i) m_lastRedrawn.push_back(int(i));
        m_itemModel->reset(std::move(rows));
    } else {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] == m_rows[i]) continue;
            // Stored before the change is announced, because the view and delegate read the new
            // content from m_rows.
            m_rows[i] = std::move(rows[i]);
            m_lastRedrawn.push_back(int(i));
            m_itemModel->changed(int(i));
        }
    }

    // Captions and names follow the rows that changed; a long list refreshes often while its sizes
    // come in, one row at a time.
    if (!sameItems) {
        std::unordered_set<Uuid> listed;
        for (const ImageListRow& row : m_rows) listed.insert(row.item->id());
        std::erase_if(m_captions, [&](const auto& entry) { return !listed.contains(entry.first); });
        std::erase_if(m_names, [&](const auto& entry) { return !listed.contains(entry.first); });
    }
    const double time = now();
    const bool usesDescriptions = m_settings.usesDescriptions();
    for (const int index : m_lastRedrawn) {
        const ImageListRow& row = m_rows[std::size_t(index)];
        const Uuid& id = row.item->id();

        // A caption whose text changed fades from the old text to the new.
        SizeCaption caption;
        // The remembered caption is what the row showed last. A first caption is stored without a
        // fade, an equal one is left alone, and a differing one starts a fade only if the style is
        // the same and the animation key differs; otherwise it is replaced at once.
        caption.style = row.style == ImageListStyle::list ? SizeCaption::Style::column : SizeCaption::Style::compact;
        caption.originalBytes = row.originalBytes;
        caption.phase = SizeCaptionPhase::choose(row.estimate, row.estimateIsCurrent, row.isEstimating, row.isFailed);
        caption.failureReason = row.failureReason;
        if (auto [shown, added] = m_captions.try_emplace(id, caption); !added && !(shown->second == caption)) {
            if (shown->second.style == caption.style && shown->second.animationKey() != caption.animationKey())
                m_captionChanges[id] = CaptionChange{shown->second, time};
            shown->second = std::move(caption);
        }

        // While a description is pending the row shows the image's own name; the change between
        // the two names cross-fades.
        const bool pending = usesDescriptions && row.descriptionStatus == ImageDescriptionStatus::pending;
        const auto& url = *row.item->volatileURL();
        std::string name = pending ? url.originalURL().value_or(url.tmpURL()).filename().string()
                                   : row.uniqueName.value_or(std::string());
        auto [shown, added] = m_names.try_emplace(id, pending, name);
        // Only a switch of the pending state fades. A row that showed IMG_1.jpg while pending and
        // now gets Barn.jpg fades between the two, whereas a unique name going from a.jpg to b.jpg
        // with the state unchanged is replaced directly.
        if (added || (shown->second.first == pending && shown->second.second == name)) continue;
        if (shown->second.first != pending && shown->second.second != name)
            m_nameChanges[id] = NameChange{shown->second.second, time};
        shown->second = {pending, std::move(name)};
    }
    // Drops fades that have run their time or whose item left the list, so that they don't keep
    // the timer running below.
    for (auto it = m_nameChanges.begin(); it != m_nameChanges.end();)
        it = !m_names.contains(it->first) || time - it->second.start >= nameFadeDuration ? m_nameChanges.erase(it)
                                                                                          : std::next(it);
    for (auto it = m_captionChanges.begin(); it != m_captionChanges.end();)
        it = !m_captions.contains(it->first) || time - it->second.start >= captionFadeDuration ? m_captionChanges.erase(it)
                                                                                                : std::next(it);

    // Spinners, shimmers and fades move while they show.
    bool animating = m_revealStart.has_value() || !m_captionChanges.empty() || !m_nameChanges.empty();
    for (const ImageListRow& row : m_rows) {
        const bool describing = row.describingNow && row.descriptionStatus == ImageDescriptionStatus::pending;
        const bool busy = row.isEstimating;
        if (describing || busy) animating = true;
    }
    // Started only when idle, since start() on a running QTimer begins its interval anew, and
    // frequent refreshes could keep pushing the next tick back.
    if (animating && !m_animation.isActive()) m_animation.start();
    if (!animating) m_animation.stop();
}

void ImageListView::animationTick() {
    // The reveal counts as over when the delay of row 12 and one full row duration have passed.
    // Clearing the start makes rowOpacity return 1 without further sums, and the tick goes on to
    // the ordinary fades.
    if (m_revealStart && now() - *m_revealStart > rowRevealDelay(12) + rowRevealDuration) {
        m_revealStart.reset();
        viewport()->update();
    }
    if (m_revealStart) {
        // During the reveal the opacity of many rows moves at once, so the whole viewport is
        // repainted instead of single rows.
        viewport()->update();
        return;
    }
    bool any = false;
    const double time = now();
    for (auto it = m_captionChanges.begin(); it != m_captionChanges.end();)
        it = time - it->second.start >= captionFadeDuration ? m_captionChanges.erase(it) : std::next(it);
    for (auto it = m_nameChanges.begin(); it != m_nameChanges.end();)
        it = time - it->second.start >= nameFadeDuration ? m_nameChanges.erase(it) : std::next(it);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const ImageListRow& row = m_rows[i];
        if (row.isEstimating || (row.describingNow && row.descriptionStatus == ImageDescriptionStatus::pending) ||
            m_captionChanges.contains(row.item->id()) || m_nameChanges.contains(row.item->id())) {
            // Repaints just the rows that move. Once there are none the timer stops, and
            // refreshNow or setRowsHidden starts it again.
            viewport()->update(visualRect(m_itemModel->index(int(i))));
            any = true;
        }
    }
    if (!any) m_animation.stop();
}

// Creates the item's thumbnail at the first request and hands it the current settings at each one.
// Calling it repeatedly is cheap, as the thumbnail asks for a render only when its key changes.
QImage ImageListView::thumbnailImage(const ImageListRow& row, int pixelSize) {
    auto& thumbnail = m_thumbnails[row.item->id()];
    if (!thumbnail) {
        thumbnail = std::make_unique<ImageListThumbnail>(row.item, m_thumbnailCache);
        const Uuid id = row.item->id();
        connect(thumbnail.get(), &ImageListThumbnail::changed, this, [this, id] {
            // May be announced from within update() below, so the refresh is scheduled and not run
            // directly: m_rows, and the row the caller holds, must not be replaced during the
            // call.
            ++m_itemGenerations[id];
            scheduleRefresh();
        });
    }
    thumbnail->update(m_settings, m_showEffect, pixelSize);
    return thumbnail->image();
}

ImageListThumbnail* ImageListView::thumbnail(const Uuid& id) const {
    auto found = m_thumbnails.find(id);
    return found == m_thumbnails.end() ? nullptr : found->second.get();
}

std::optional<std::pair<SizeCaption, double>> ImageListView::captionChange(int row) const {
    if (row < 0 || std::size_t(row) >= m_rows.size()) return std::nullopt;
    auto found = m_captionChanges.find(m_rows[std::size_t(row)].item->id());
    if (found == m_captionChanges.end()) return std::nullopt;
    // A fade that started at 10.0 and is read at 10.15 gives 0.15 / 0.3 = 0.5. The clamp covers a
    // fade that is over but not yet removed by a tick or a refresh.
    const double progress = std::clamp((now() - found->second.start) / captionFadeDuration, 0.0, 1.0);
    return std::make_pair(found->second.before, progress);
}

std::optional<std::pair<std::string, double>> ImageListView::nameChange(int row) const {
    if (row < 0 || std::size_t(row) >= m_rows.size()) return std::nullopt;
    auto found = m_nameChanges.find(m_rows[std::size_t(row)].item->id());
    if (found == m_nameChanges.end()) return std::nullopt;
    const double progress = std::clamp((now() - found->second.start) / nameFadeDuration, 0.0, 1.0);
    return std::make_pair(found->second.before, progress);
}

// MARK: Reveal

void ImageListView::setRowsHidden(bool hidden) {
    if (hidden == m_rowsHidden) return;
    m_rowsHidden = hidden;
    if (hidden) {
        m_revealStart.reset();
    } else {
        m_revealStart = now();
        m_animation.start();
    }
    viewport()->update();
}

// Hidden wins over a reveal, and without a reveal rows are opaque. Otherwise t is the row's own
// progress after its delay: halfway, at t = 0.5, the opacity is already 1 - 0.125 = 0.875.
double ImageListView::rowOpacity(int row) const {
    if (m_rowsHidden) return 0;
    if (!m_revealStart) return 1;
    const double t = (now() - *m_revealStart - rowRevealDelay(row)) / rowRevealDuration;
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    return 1 - std::pow(1 - t, 3); // ease-out
}

// MARK: Selection

void ImageListView::scrollToCurrentItem() {
    const auto& item = m_model.item();
    if (!item) return;
    const auto position = m_model.position(item);
    if (!position) return;
    const QModelIndex index = m_itemModel->index(int(*position));
    const QRect rect = visualRect(index);
    // A row that is even partly in view is left where it is, so that clicking a row cut off at the
    // edge doesn't make the list jump.
    if (rect.isValid() && viewport()->height() > 0 && rect.intersects(viewport()->rect())) return;
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

void ImageListView::keyPressEvent(QKeyEvent* event) {
    // Keeps only these four modifiers, so the keypad flag that Qt sets on some arrow keys doesn't
    // get in the way.
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event->key() == Qt::Key_A && modifiers == Qt::ControlModifier) {
        m_model.selectAll();
        event->accept();
        return;
    }
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        // Ignored, not swallowed, so that the parent widget still gets key combinations meant for
        // it.
        event->ignore();
        return;
    }
    const bool extending = modifiers & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left: m_model.selectPrevious(1, extending); break;
    case Qt::Key_Right: m_model.selectNext(1, extending); break;
    // Moves by a whole line of tiles: with four columns, Down goes four items on. m_verticalStep
    // comes from updateVerticalStep.
    case Qt::Key_Down: m_model.selectNext(m_verticalStep, extending); break;
    case Qt::Key_Up: m_model.selectPrevious(m_verticalStep, extending); break;
    default: event->ignore(); return;
    }
    event->accept();
}

bool ImageListView::eventFilter(QObject* watched, QEvent* event) {
    // Return in a single-line field of this window ends the edit once the field has had it.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const auto modifiers = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (isReturn && !modifiers && widget && widget->window() == window() && !qobject_cast<QDialog*>(widget->window()) &&
            (qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget))) {
            QPointer<QWidget> field(widget);
            // The filter sees the key before the field does, so clearing focus now would end the
            // edit too early. By the time the timer fires the field may have been deleted or have
            // passed the focus on, hence the guarded pointer and the focus test.
            QTimer::singleShot(0, this, [field] {
                if (field && field->hasFocus()) field->clearFocus();
            });
        }
    }
    if (watched == this || watched == viewport()) return QListView::eventFilter(watched, event);
    return false;
}

// Starts each press from a clean state, then decides what move and release will act on: a retry
// mark, an item that may be dragged, or nothing. QListView's own handler is not called, as the
// selection belongs to m_model.
void ImageListView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    m_pressedOnRetry = false;
    m_pressedItem.reset();
    m_deferredSelection.reset();
    if (m_actions.ignoresClicks && m_actions.ignoresClicks()) {
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        event->accept();
        return;
    }
    const int row = index.row();
    // Tested before the selection, so that a press on the retry mark leaves the selected items as
    // they are.
    if (m_delegate->hitsRetryMark(visualRect(index), row, event->position())) {
        m_pressedOnRetry = true;
        event->accept();
        return;
    }
    const auto item = m_rows[std::size_t(row)].item;
    m_pressedItem = item;
    m_pressPosition = event->position();
    const auto modifiers = event->modifiers();
    if (modifiers & Qt::ControlModifier)
        m_model.toggleSelection(item);
    else if (modifiers & Qt::ShiftModifier)
        m_model.extendSelection(item);
    else if (m_model.isSelected(item) && m_model.selectedItems().size() > 1)
        m_deferredSelection = item; // a drag takes the whole selection; a click selects it alone
    else
        m_model.select(item);
    event->accept();
}

void ImageListView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // With mouse tracking on, moves also arrive while no button is down, so the button state is
    // checked as well as the pressed item.
    if (!m_pressedItem || !(event->buttons() & Qt::LeftButton) || m_style != ImageListStyle::grid || !m_actions.dragOut)
        return;
    // Small movements still count as a click: 5 across and 5 down is a distance of about 7.1 and
    // does nothing, 6 and 6 is about 8.5 and starts the drag.
    if (QLineF(m_pressPosition, event->position()).length() < 8) return;
    // Taking the item out lets one press start one drag at most. Dropping the deferred selection
    // keeps the release from reducing the selection to a single item.
    const auto item = std::exchange(m_pressedItem, nullptr);
    m_deferredSelection.reset();
    m_actions.dragOut(item, m_settings);
}

void ImageListView::mouseReleaseEvent(QMouseEvent* event) {
    m_pressedItem.reset();
    // Still set only if no drag began, so this was a plain click within a larger selection, which
    // now selects that item alone.
    if (const auto item = std::exchange(m_deferredSelection, nullptr)) m_model.select(item);
    const QModelIndex index = indexAt(event->position().toPoint());
    // Both the press and the release must hit a retry mark, so moving off the mark before letting
    // go cancels the retry.
    if (m_pressedOnRetry && index.isValid() && m_delegate->hitsRetryMark(visualRect(index), index.row(), event->position())) {
        ImageDescribeService::shared().retry({m_rows[std::size_t(index.row())].item});
    }
    m_pressedOnRetry = false;
    event->accept();
}

// Qt sends the second press of a quick pair as a double click in place of a press. Handling it as
// a press keeps fast clicking on different rows or on modifiers from losing every other click.
void ImageListView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

QMenu* ImageListView::makeContextMenu(int rowIndex) {
    if (rowIndex < 0 || std::size_t(rowIndex) >= m_rows.size()) return nullptr;
    const ImageListRow& row = m_rows[std::size_t(rowIndex)];
    ImageListMenuContext context;
    context.model = &m_model;
    context.estimates = &m_estimates;
    context.fileManager = m_fileManager;
    context.actions = m_actions;
    return makeImageListContextMenu(context, row.item, row.selected, row.selectionCount, m_settings, row.index, nullptr);
}

void ImageListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    QMenu* menu = makeContextMenu(index.row());
    if (!menu) return;
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QString ImageListView::shownName(const ImageListRow& row) const {
    const int index = row.index;
    // The row passed in may come from an earlier, longer list, so its index is checked against the
    // current rows before it is used.
    if (index < 0 || index >= int(m_rows.size())) return {};
    return m_delegate->shownName(visualRect(m_itemModel->index(index)), index);
}

} // namespace pluff
