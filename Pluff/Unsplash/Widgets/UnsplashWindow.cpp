/*
 * Builds the photo search window around one search model and redraws it from that model. Input
 * handlers change the model, and its changed signal leads to refresh(), which brings the toolbar,
 * the page, the footer and the preview in line with it. The grid, the footer, the preview and the
 * list of picked photos work on the same model. A filter on the application sees key strokes
 * before the focused widget does. The controller keeps one window, registers its model as the open
 * one and places it; closing or destroying the window withdraws that registration.
 */
#include "Pluff/Unsplash/Widgets/UnsplashWindow.h"

#include "Pluff/Interface/Widgets/Spinner.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Runtime/ShellRequests.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Unsplash/UnsplashConfiguration.h"
#include "Pluff/Unsplash/UnsplashLayout.h"
#include "Pluff/Unsplash/Widgets/UnsplashFooter.h"
#include "Pluff/Unsplash/Widgets/UnsplashMenuButton.h"
#include "Pluff/Unsplash/Widgets/UnsplashPhotoGrid.h"
#include "Pluff/Unsplash/Widgets/UnsplashPreviewOverlay.h"
#include "Pluff/Unsplash/Widgets/UnsplashSelectionPopover.h"
#include "Pluff/Unsplash/Widgets/UnsplashThumbnails.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pluff {

namespace {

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
    // Answers a value that no case names; without it the function could end without returning a
    // colour.
    return Qt::gray;
}

// The colour's swatch: an oval `side` points across, outlined faintly.
QIcon swatchIcon(UnsplashColor color, int side, qreal ratio) {
    // The pixmap is sized in device pixels but painted in points: side 12 at ratio 2 gives 24 by
    // 24 pixels, while the drawing below still runs from 0 to 12.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a point because the one-point outline is centred on the oval's edge. With side
    // 12 the oval spans 0.5 to 11.5 and its outline 0 to 12, so nothing is cut off.
    const QRectF oval(0.5, 0.5, side - 1, side - 1);
    QPainterPath clip;
    clip.addEllipse(oval);
    if (color == UnsplashColor::any) {
        QLinearGradient gradient(0, 0, side, 0);
        const UnsplashColor stops[] = {UnsplashColor::yellow, UnsplashColor::orange, UnsplashColor::red,
                                       UnsplashColor::purple, UnsplashColor::magenta, UnsplashColor::green,
                                       UnsplashColor::teal,   UnsplashColor::blue,    UnsplashColor::yellow};
        // The nine stops lie an eighth apart: yellow at 0, magenta at 4/8, yellow again at 1. A
        // change to the list needs both the 9 and the 8.0 changed with it.
        for (int i = 0; i < 9; ++i) gradient.setColorAt(i / 8.0, swatchColor(stops[i]));
        painter.fillPath(clip, gradient);
    } else if (color == UnsplashColor::blackAndWhite) {
        // White fills the whole oval, then black covers its left half, clipped to the oval's
        // shape. The clip is lifted afterwards because the outer half of the outline lies outside
        // it and would be lost.
        painter.fillPath(clip, Qt::white);
        painter.setClipPath(clip);
        painter.fillRect(QRectF(0, 0, side / 2.0, side), Qt::black);
        painter.setClipping(false);
    } else {
        painter.fillPath(clip, swatchColor(color));
    }
    painter.setPen(QPen(QColor(0, 0, 0, 64), 1));
    painter.drawEllipse(oval);
    return QIcon(pixmap);
}

const char* orientationSymbol(UnsplashOrientation orientation) {
    switch (orientation) {
    case UnsplashOrientation::any: return "rectangle.on.rectangle";
    case UnsplashOrientation::landscape: return "rectangle";
    case UnsplashOrientation::portrait: return "rectangle.portrait";
    case UnsplashOrientation::squarish: return "square";
    }
    return "rectangle.on.rectangle";
}

const char* sortSymbol(UnsplashSort sort) { return sort == UnsplashSort::latest ? "star" : "line.3.horizontal.decrease"; }

// Serves as the label's fixed width and as the width its height is computed for in
// refreshContent(). The two must agree, or the line breaks would not fit the height.
constexpr int explanationWidth = 360;

} // namespace

// MARK: - Window

UnsplashWindow::UnsplashWindow(Parts parts, QWidget* parent) : EscapeClosableWindow(parent) {
    setObjectName(QStringLiteral("pluff-unsplash-window"));
    setWindowTitle(QStringLiteral("Unsplash"));
    // A client that is passed in is only pointed to, not owned, so it has to outlive the window.
    UnsplashClient& client = parts.client ? *parts.client : UnsplashClient::shared();
    m_client = &client;
    // Copied before parts.model is moved into the search model below. refresh() needs it later for
    // the preview.
    m_imageBase = parts.model.import.downloads.imageBase;
    if (!parts.model.beep) parts.model.beep = [] { QApplication::beep(); };
    m_model = std::make_unique<UnsplashSearchModel>(client, 0.6, std::move(parts.model));
    // A loader made here is owned by the window through its parent; one passed in stays with its
    // caller.
    m_thumbnails = parts.thumbnails ? parts.thumbnails : new UnsplashThumbnailLoader(&client.network(), std::nullopt, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildToolbar());
    auto* body = new QWidget(this);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildContent(body), 1);
    m_loadingMore = new Spinner(16, body);
    m_loadingMore->setObjectName(QStringLiteral("pluff-unsplash-loading-more"));
    m_loadingMore->hide();
    stack->addWidget(m_loadingMore, 0, Qt::AlignHCenter);
    m_footer = new UnsplashFooter(*m_model, m_history, body);
    connect(m_footer, &UnsplashFooter::countClicked, this, [this] { showSelection(); });
    stack->addWidget(m_footer);
    layout->addWidget(body, 1);

    // The overlay is a child of the body but in no layout, so it can lie over the grid and the
    // footer. Its geometry is therefore set by hand, in refresh() and whenever the body is
    // resized.
    m_preview = new UnsplashPreviewOverlay(*m_model, *m_thumbnails, body);
    m_selection = new UnsplashSelectionPopover(*m_model, m_history, *m_thumbnails, this);
    buildCommands();
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(640, 420);
    resize(900, 640);
    connect(m_model.get(), &UnsplashSearchModel::changed, this, [this] { refresh(); });
    // Installed only once m_preview exists, because eventFilter() reads it on every resize event.
    qApp->installEventFilter(this);
    body->installEventFilter(this);
    refresh();
}

UnsplashWindow::~UnsplashWindow() {
    // Taken off while the members that eventFilter() reads are still alive.
    qApp->removeEventFilter(this);
    // Cleared only if the registration is still this window's, since another model may have been
    // set in the meantime.
    if (UnsplashSearchModel::open() == m_model.get()) UnsplashSearchModel::setOpen(nullptr);
}

QToolButton* UnsplashWindow::orientationButton() const { return m_orientation; }
QToolButton* UnsplashWindow::sortButton() const { return m_sort; }
QToolButton* UnsplashWindow::colorButton() const { return m_color; }
// An index other than 0 and 1 gives the colour button.
UnsplashMenuButton* UnsplashWindow::menuButton(int index) const {
    return index == 0 ? m_orientation : index == 1 ? m_sort : m_color;
}
QListView* UnsplashWindow::grid() const { return m_grid; }
QPushButton* UnsplashWindow::addButton() const { return m_footer->addButton(); }
QLabel* UnsplashWindow::statusLabel() const { return m_footer->statusLabel(); }
QPushButton* UnsplashWindow::countButton() const { return m_footer->countButton(); }

void UnsplashWindow::deselectAllPhotos() { m_model->deselectAll(&m_history); }

bool UnsplashWindow::cropsThumbnails() const {
    return UserDefaults::shared().read(unsplashCropThumbnailsKey);
}

UnsplashMenuButton* UnsplashWindow::buildMenuButton(QWidget* bar, const QString& label) {
    auto* button = new UnsplashMenuButton(label, bar);
    button->menu()->setToolTipsVisible(true);
    return button;
}

QWidget* UnsplashWindow::buildToolbar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pluff-unsplash-toolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(4);
    m_searchField = new QLineEdit(bar);
    m_searchField->setObjectName(QStringLiteral("pluff-unsplash-search"));
    m_searchField->setPlaceholderText(unsplashText("Search Unsplash", "Placeholder of the Unsplash search field"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedWidth(240);
    // textEdited comes from the user's editing and not from setText(), so text set by code starts
    // no search here. Typing only schedules a search; Return, below, runs one at once.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model->setQuery(text);
        m_model->scheduleSearch();
    });
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] {
        // Read from the field again, because text put there by setText() has not passed through
        // textEdited.
        m_model->setQuery(m_searchField->text());
        m_model->search();
        setFocus(Qt::OtherFocusReason); // editing ends, and the keys reach the window's commands
    });
    row->addWidget(m_searchField);
    row->addStretch(1);

    m_orientation = buildMenuButton(bar, unsplashText("Orientation", "Label for the Unsplash search's Any, Landscape, Portrait and Square choices"));
    m_sort = buildMenuButton(bar, unsplashText("Sort", "Label for the Unsplash search's Relevance and Newest choices"));
    m_color = buildMenuButton(bar, unsplashText("Color", "Label for the Unsplash search's colour filter"));
    // A QActionGroup is exclusive by default, so checking one option unchecks the others. Each
    // action carries its option's number as data, which refreshToolbar() compares with the model's
    // choice. The sort and colour menus work the same way.
    auto* orientations = new QActionGroup(m_orientation);
    for (UnsplashOrientation option : allUnsplashOrientations) {
        QAction* action = m_orientation->menu()->addAction(symbolIcon(orientationSymbol(option)), title(option));
        action->setCheckable(true);
        action->setData(int(option));
        orientations->addAction(action);
        connect(action, &QAction::triggered, this, [this, option] {
            m_model->setOrientation(option);
            m_model->search();
            // Called directly, so that the icon and the check marks follow even if the model
            // signals no change.
            refresh();
        });
    }
    m_orientation->menu()->addSeparator();
    // Kept out of the group, so it toggles by itself and leaves the chosen orientation alone.
    // refreshToolbar() recognises it by its object name, as it carries no option number.
    QAction* crop = m_orientation->menu()->addAction(
        unsplashText("Crop Thumbnails", "Unsplash search, Orientation menu: fill each thumbnail's cell instead of showing the photo's real shape"));
    crop->setObjectName(QStringLiteral("UnsplashCropThumbnails"));
    crop->setCheckable(true);
    connect(crop, &QAction::triggered, this, [this] {
        // Writes the opposite of the stored setting rather than reading the action's check mark,
        // which refresh() then sets from the stored value. No search is needed, as only the
        // display changes.
        UserDefaults::shared().write(unsplashCropThumbnailsKey, !cropsThumbnails());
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
            refresh();
        });
    }
    auto* colors = new QActionGroup(m_color);
    for (UnsplashColor option : allUnsplashColors) {
        QAction* action = m_color->menu()->addAction(swatchIcon(option, 12, devicePixelRatioF()), title(option));
        action->setCheckable(true);
        action->setData(int(option));
        colors->addAction(action);
        connect(action, &QAction::triggered, this, [this, option] {
            m_model->setColor(option);
            m_model->search();
            refresh();
        });
    }
    row->addWidget(m_orientation);
    row->addWidget(m_sort);
    row->addWidget(m_color);
    return bar;
}

QWidget* UnsplashWindow::buildContent(QWidget* body) {
    m_content = new QStackedWidget(body);
    // Without results: the explanation, centred, its text on as many lines as it needs.
    auto* emptyPage = new QWidget(m_content);
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->setContentsMargins(24, 24, 24, 24);
    emptyLayout->setSpacing(0);
    emptyLayout->addStretch(1);
    m_emptySymbol = new QLabel(emptyPage);
    m_emptySymbol->setObjectName(QStringLiteral("pluff-unsplash-empty-symbol"));
    m_emptySymbol->setAlignment(Qt::AlignCenter);
    m_emptySymbol->setFixedSize(90, 90);
    emptyLayout->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    emptyLayout->addSpacing(16);
    m_empty = new QLabel(emptyPage);
    m_empty->setObjectName(QStringLiteral("pluff-unsplash-empty"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setWordWrap(true);
    // The explanation can contain the user's own search words, which must not be read as markup.
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setFixedWidth(explanationWidth);
    QFont emptyFont = m_empty->font();
    emptyFont.setPixelSize(15);
    m_empty->setFont(emptyFont);
    emptyLayout->addWidget(m_empty, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    // A search that runs: a spinner.
    auto* searching = new QWidget(m_content);
    auto* searchingLayout = new QVBoxLayout(searching);
    auto* spinner = new Spinner(20, searching);
    spinner->setObjectName(QStringLiteral("pluff-unsplash-searching"));
    searchingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    // The crop setting is handed over as a function, so the grid can ask for the current value
    // instead of keeping the one from its construction.
    m_grid = new UnsplashPhotoGrid({*m_model, *m_client, *m_thumbnails, [this] { return cropsThumbnails(); }}, m_content);
    // refreshContent() picks the pages by this order: 0 the explanation, 1 the spinner, 2 the
    // grid. Adding a page before the last one means changing the numbers there.
    m_content->addWidget(emptyPage);
    m_content->addWidget(searching);
    m_content->addWidget(m_grid);
    return m_content;
}

void UnsplashWindow::buildCommands() {
    // Select All (the search field selects its text instead while it is edited), and the window's
    // own undo and redo.
    auto shortcut = [this](QList<QKeySequence> keys, std::function<void()> action) {
        // A QAction's shortcut works only through a widget it has been added to, hence
        // addAction(). With the window context it then works wherever the focus is inside this
        // window.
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
        // With the focus in the search field, undo and redo concern its text; otherwise they
        // concern the window's own history, and do nothing when there is no step to take.
        if (QApplication::focusWidget() == m_searchField) return m_searchField->undo();
        if (m_history.canUndo()) m_history.undo();
    });
    // Both key pairs are given outright, so both work whatever the platform's standard redo
    // binding is.
    shortcut({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}, [this] {
        if (QApplication::focusWidget() == m_searchField) return m_searchField->redo();
        if (m_history.canRedo()) m_history.redo();
    });
}

// Takes everything from the model's present state, so it can be repeated after any change, but
// only once the constructor has built all the parts.
void UnsplashWindow::refresh() {
    refreshToolbar();
    refreshContent();
    m_footer->follow();
    const UnsplashSearchModel& model = *m_model;
    m_loadingMore->setVisible(model.isLoadingMore());
    // Sized before it is shown, so the overlay appears at the body's full size.
    m_preview->setGeometry(m_preview->parentWidget()->rect());
    m_preview->setVisible(model.previewPhoto().has_value());
    m_preview->follow(m_client->network(), m_imageBase ? m_imageBase : unsplashImageBaseURL(unsplashSettings()));
    if (m_preview->isVisible()) m_preview->raise();
}

void UnsplashWindow::refreshToolbar() {
    const UnsplashSearchModel& model = *m_model;
    // A running download locks the menus but not the search field, which depends on availability
    // alone.
    const bool enabled = model.isAvailable() && !model.isDownloading();
    m_searchField->setEnabled(model.isAvailable());
    for (UnsplashMenuButton* button : {m_orientation, m_sort, m_color}) {
        for (QAction* action : button->menu()->actions()) {
            // A separator carries no data, and toInt() would read that as 0, which could pass for
            // an option. The crop action leaves the loop before the comparison for the same
            // reason.
            if (action->isSeparator()) continue;
            action->setEnabled(enabled);
            if (action->objectName() == QLatin1String("UnsplashCropThumbnails")) {
                action->setChecked(cropsThumbnails());
                continue;
            }
            const int value = action->data().toInt();
            // setChecked() emits toggled() but not triggered(), so updating the marks does not
            // start a search.
            action->setChecked(button == m_orientation ? value == int(model.orientation())
                               : button == m_sort      ? value == int(model.sort())
                                                       : value == int(model.color()));
        }
    }
    m_orientation->setIcon(symbolIcon(orientationSymbol(model.orientation())));
    m_sort->setIcon(symbolIcon(sortSymbol(model.sort())));
    m_color->setIcon(swatchIcon(model.color(), UnsplashMenuButton::iconSide, devicePixelRatioF()));
    m_orientation->setAccessibleDescription(title(model.orientation()));
    m_sort->setAccessibleDescription(title(model.sort()));
    m_color->setAccessibleDescription(title(model.color()));
}

void UnsplashWindow::refreshContent() {
    const UnsplashSearchModel& model = *m_model;
    // Busy, an explanation, or the grid.
    if (model.isSearching()) {
        // A running search comes first, so earlier photos or an earlier error give way to the
        // spinner until it ends.
        m_content->setCurrentIndex(1);
    } else if (model.photos().empty()) {
        // An error outranks the query: only without one does a searched query mean that nothing
        // was found, and with neither the window invites a search. The text below follows the same
        // order, so change both together.
        const char* symbol = model.error() ? (*model.error() == UnsplashError::offline ? "wifi.exclamationmark" : "exclamationmark.triangle")
                             : model.searchedQuery() ? "magnifyingglass"
                                                     : "photo.on.rectangle.angled";
        QColor faint = palette().color(QPalette::WindowText);
        faint.setAlphaF(0.2f);
        m_emptySymbol->setPixmap(symbolPixmap(symbol, QSize(90, 90), faint, devicePixelRatioF()));
        if (model.error())
            m_empty->setText(model.errorMessage());
        else if (model.searchedQuery())
            m_empty->setText(unsplashText("No photos found for “%1”.", "Unsplash search with no results. Placeholder is what was searched for.")
                                 .arg(*model.searchedQuery()));
        else
            m_empty->setText(unsplashText("Search Unsplash", "Placeholder of the Unsplash search field"));
        // regression: the label kept the height of its first text, so a longer one was cut in half.
        m_empty->setFixedHeight(m_empty->heightForWidth(explanationWidth));
        // Derived from the window's palette each time, so a changed palette shows at the next
        // refresh.
        QPalette secondary = m_empty->palette();
        secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
        m_empty->setPalette(secondary);
        m_content->setCurrentIndex(0);
    } else {
        m_content->setCurrentIndex(2);
    }
    // Done whichever page is showing, so the grid is not behind the model when its page comes up.
    m_grid->follow();
    m_grid->setEnabled(!model.isDownloading());
}

void UnsplashWindow::showSelection() {
    // Makes the count button a toggle: a click while the list is up only hides it.
    if (m_selection->isVisible()) return m_selection->hide();
    m_selection->showBy(*countButton());
}

// The result decides whether eventFilter() swallows the key. With false it travels on, so Return
// without a preview still reaches the search field and starts a search, and the arrows still move
// the text cursor there.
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
        // A space is left to the field only while no preview is open; with one open the key goes
        // to the preview, even if the field still has the focus.
        if (!open && typing) return false;
        return model.togglePreview();
    // When the model answers false, Escape travels on and can close the window.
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

// The filter sees events for the whole application, so each branch first narrows them to this
// window or its body. Returning true ends the delivery; what is left over goes to the base class.
bool UnsplashWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_preview->parentWidget()) {
        m_preview->setGeometry(m_preview->parentWidget()->rect());
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Keys for another top-level window, an open menu included, pass untouched. A stroke also
        // passes through the native QWindow, for which the cast gives null, so it is handled only
        // on reaching a widget.
        if (widget && widget->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Shift and the keypad flag are left out, so Enter on the keypad still counts as a
            // plain key.
            const Qt::KeyboardModifiers chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            const bool typing = QApplication::focusWidget() == m_searchField;
            // Deselect All (Ctrl+Alt+A), ahead of any view that would read the keys as text.
            if (key->key() == Qt::Key_A && chord == (Qt::ControlModifier | Qt::AltModifier)) {
                // Qt sends ShortcutOverride before KeyPress for the same stroke. Accepting the
                // first keeps a shortcut from taking the keys, and acting only on the second
                // deselects once per stroke.
                if (event->type() == QEvent::KeyPress) m_model->deselectAll(&m_history);
                event->accept();
                return true;
            }
            if (!chord) {
                if (event->type() == QEvent::ShortcutOverride) {
                    // Keys the table takes are not shortcuts elsewhere.
                    return false;
                }
                // A key that no widget accepts is offered to the parent widgets in turn and can
                // come through here several times, so handleKey() should change nothing when it
                // returns false.
                if (handleKey(key->key(), typing)) return true;
            }
        }
    } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        // Stored only for the window itself and only while it is shown, so the geometry set before
        // the first showing does not overwrite the saved frame.
        if (watched == this && isVisible())
            UserDefaults::shared().setValue(QString::fromLatin1(unsplashWindowFrameKey), saveGeometry());
    }
    return EscapeClosableWindow::eventFilter(watched, event);
}

void UnsplashWindow::closeEvent(QCloseEvent* event) {
    if (m_model->isDownloading()) {
        // The first close during an add stops the add; the window stays.
        m_model->cancelAdd();
        // An ignored close event leaves the window open. A later close gets past the test once the
        // model no longer reports a download.
        event->ignore();
        return;
    }
    // The work is stopped and the model withdrawn before the close goes on, because the controller
    // has the window deleted after it; open() must not be left pointing at a destroyed model.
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
    // The QPointer turns null when the window is destroyed, so after a close and the deletion that
    // follows, a new window is built.
    if (m_window) {
        bringForward(*m_window);
        return;
    }
    auto* window = new UnsplashWindow({});
    // The signal comes from the window itself, which has to live until its handlers have returned;
    // deleteLater() waits for the event loop.
    QObject::connect(window, &EscapeClosableWindow::willClose, window, [window] { window->deleteLater(); });
    m_window = window;
    UnsplashSearchModel::setOpen(&window->model());
    const QByteArray frame = UserDefaults::shared().value(QString::fromLatin1(unsplashWindowFrameKey)).toByteArray();
    // Also taken when the stored bytes cannot be restored, so a damaged entry leads to the same
    // placement as a first opening.
    if (frame.isEmpty() || !window->restoreGeometry(frame)) {
        QWidget* main = nullptr;
        // The search does not stop at a match, so with several visible main windows the last one
        // in the list counts.
        for (QWidget* candidate : QApplication::topLevelWidgets())
            if (candidate != window && candidate->isVisible() && candidate->objectName().startsWith(QLatin1String("pluff-main-window")))
                main = candidate;
        // Without a visible main window the primary screen is used; without any screen the window
        // keeps the size from its constructor.
        QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect visible = screen->availableGeometry();
            std::optional<Rect> mainFrame;
            if (main) {
                // frameGeometry() includes the title bar and borders, so the placement reckons
                // with the main window's full outline.
                const QRect f = main->frameGeometry();
                mainFrame = Rect(f.x(), f.y(), f.width(), f.height());
            }
            const Rect placed = unsplashWindowFrame(Size{double(window->width()), double(window->height())}, mainFrame,
                                                    Rect(visible.x(), visible.y(), visible.width(), visible.height()));
            window->setGeometry(int(placed.origin.x), int(placed.origin.y), int(placed.size.width), int(placed.size.height));
        }
    }
    bringForward(*window);
    // Reached only for a new window; one that was brought forward has already returned above.
    window->searchField()->setFocus();
}

} // namespace pluff
