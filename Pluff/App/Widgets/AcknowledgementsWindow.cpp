/*
 * Builds the two-pane window that lists the bundled open-source components and shows one
 * component's licence. The controller creates the window on demand, reads the entries from a
 * folder and hands them to a splitter view, which fills a list drawn by a custom row delegate. The
 * chosen entry is remembered by name, apart from the list rows, so rebuilding the list for a
 * search does not lose it. A click in the list updates that name and then the detail pane; a
 * change made in code has to refresh both itself, because the list's signals are blocked while it
 * is refilled. Moves and resizes of the visible window go through an event filter into the
 * settings, from which the next window takes its frame.
 */
#include "Pluff/App/Widgets/AcknowledgementsWindow.h"

#include "Pluff/Interface/Widgets/EscapeClosableWindow.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

namespace pluff {

namespace {

// The rows carry their data under these custom roles and have no display text, so only the
// delegate knows how to draw them.
enum Role { nameRole = Qt::UserRole + 1, licenseRole, indentRole };

constexpr int licenseLines = 2;

// A row: the name in the body font, under it the licence in the caption font (secondary, at
// most two lines), indented for entries with a parent.
class RowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws in two passes: the style paints the row without text, which keeps its selection look,
    // then the two texts go on top at the positions that sizeHint() made room for.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // Cleared after initStyleOption(), which fills the text from the model; any text left here
        // would be painted under the delegate's own.
        background.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        const bool selected = option.state & QStyle::State_Selected;
        const QRect text = textRect(option, index);
        painter->save();
        painter->setFont(textStyleFont(TextStyle::body));
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QFontMetrics nameMetrics(painter->font());
        painter->drawText(QRect(text.left(), text.top(), text.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(index.data(nameRole).toString(), Qt::ElideRight, text.width()));
        painter->setFont(textStyleFont(TextStyle::caption));
        QColor secondary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        secondary.setAlphaF(0.6f);
        painter->setPen(secondary);
        const QFontMetrics captionMetrics(painter->font());
        const QRect license(text.left(), text.top() + nameMetrics.height() + 1, text.width(),
                            licenseHeight(index.data(licenseRole).toString(), text.width()));
        // The full licence string is drawn, so this clip is what hides every line beyond the
        // height that licenseHeight() allows.
        painter->setClipRect(license);
        painter->drawText(license, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, index.data(licenseRole).toString());
        painter->restore();
    }

    // The height is name + 1 + licence + 10, where the 10 gives back the 5 pixels textRect() cuts
    // off at the top and at the bottom. With a 17 pixel name and a 26 pixel licence the row is 54
    // high, and textRect() leaves exactly the 44 that paint() fills. The floor of 40 keeps an
    // empty or very narrow rectangle from being measured with a zero or negative width.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect text = textRect(option, index);
        const int height = QFontMetrics(textStyleFont(TextStyle::body)).height() + 1 +
                           licenseHeight(index.data(licenseRole).toString(), std::max(text.width(), 40)) + 2 + 8;
        return {text.width(), height};
    }

private:
    static QRect textRect(const QStyleOptionViewItem& option, const QModelIndex& index) {
        // For a row 220 wide with an indent of 14, the text starts at 22 and is 220 - 22 - 8 = 190
        // wide. The vertical margins must stay in step with the constants in sizeHint().
        return option.rect.adjusted(8 + index.data(indentRole).toInt(), 1 + 4, -8, -1 - 4);
    }

    static int licenseHeight(const QString& license, int width) {
        const QFontMetrics metrics(textStyleFont(TextStyle::caption));
        // The rectangle is far taller than a licence name needs, so only the width decides the
        // wrapping; the cap to licenseLines comes afterwards.
        const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, license);
        return std::min(bounds.height(), licenseLines * metrics.lineSpacing());
    }
};

// Returns a label without a parent; the caller's layout takes it over. Plain text format keeps
// characters such as "<" in an entry from being read as markup.
QLabel* headerLabel(TextStyle style, bool secondary) {
    auto* label = new QLabel;
    label->setFont(textStyleFont(style));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
        label->setPalette(palette);
    }
    return label;
}

} // namespace

// AcknowledgementDetail

AcknowledgementDetail::AcknowledgementDetail(QString folder, std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QWidget(parent), m_folder(std::move(folder)), m_openURL(std::move(openURL)), m_content(new QWidget) {
    // Everything visible sits inside m_content, so hiding that one widget empties the pane while
    // the pane itself keeps its place and minimum width in the splitter. m_openURL is called
    // without a check, so the caller must pass a callable function.
    setMinimumWidth(280);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_content);
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 16, 16, 16);
    headerLayout->setSpacing(4);
    m_title = headerLabel(TextStyle::title3, false);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_copyright = headerLabel(TextStyle::callout, false);
    m_licenseName = headerLabel(TextStyle::callout, true);
    m_includes = headerLabel(TextStyle::callout, true);
    m_link = new QLabel;
    m_link->setFont(textStyleFont(TextStyle::callout));
    m_link->setTextFormat(Qt::RichText);
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard | Qt::TextSelectableByMouse);
    // Opens the address stored in the entry, not the text the label reports, and only after
    // isWebPageLink() has accepted it.
    connect(m_link, &QLabel::linkActivated, this, [this] {
        if (m_entry && m_entry->url && isWebPageLink(*m_entry->url)) m_openURL(*m_entry->url);
    });
    for (QLabel* label : {m_title, m_copyright, m_licenseName, m_includes, m_link}) headerLayout->addWidget(label);
    layout->addWidget(header);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // A permanent scroll bar keeps the viewport width, and so the line wrapping, the same for
    // short and long texts.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_license = new QLabel;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pixelSize() gives -1 for a font sized in points, so this relies on textStyleFont() sizing
    // its fonts in pixels.
    mono.setPixelSize(textStyleFont(TextStyle::callout).pixelSize());
    m_license->setFont(mono);
    m_license->setTextFormat(Qt::PlainText);
    m_license->setWordWrap(true);
    m_license->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_license->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_license->setContentsMargins(16, 16, 16, 16);
    QPalette palette = m_license->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    m_license->setPalette(palette);
    m_scroll->setWidget(m_license);
    layout->addWidget(m_scroll, 1);
    setAcknowledgement(std::nullopt);
}

// Without an entry only m_content is hidden; the labels keep their old texts, which the next entry
// overwrites before they matter.
void AcknowledgementDetail::setAcknowledgement(const std::optional<Acknowledgement>& entry) {
    m_entry = entry;
    m_content->setVisible(entry.has_value());
    if (!entry) return;
    m_title->setText(entry->name);
    m_copyright->setText(entry->copyright);
    m_licenseName->setText(entry->license);
    m_includes->setText(entry->includes.value_or(QString()));
    m_includes->setVisible(entry->includes.has_value());
    m_link->setVisible(entry->url.has_value());
    // The address is percent-encoded first and HTML-escaped second, since it lands inside an
    // attribute of rich text: "a=1&b=2" becomes "a=1&amp;b=2", which the label turns back when the
    // link is activated.
    if (entry->url)
        m_link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                            .arg(entry->url->toString(QUrl::FullyEncoded).toHtmlEscaped(), entry->urlLabel().toHtmlEscaped()));
    m_license->setText(entry->licenseText(m_folder));
    m_scroll->verticalScrollBar()->setValue(0);
}

// AcknowledgementsView

AcknowledgementsView::AcknowledgementsView(std::vector<Acknowledgement> acknowledgements, QString folder,
                                           std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), m_all(std::move(acknowledgements)), m_search(new QLineEdit),
      m_list(new QListWidget), m_detail(new AcknowledgementDetail(std::move(folder), std::move(openURL))) {
    auto* sidebar = new QWidget;
    sidebar->setMinimumWidth(190);
    sidebar->setMaximumWidth(320);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(8);
    auto* intro = new QLabel(tr("Pluff uses the following open source software."));
    intro->setFont(textStyleFont(TextStyle::callout));
    intro->setWordWrap(true);
    intro->setContentsMargins(12, 0, 12, 0);
    QPalette palette = intro->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    intro->setPalette(palette);
    layout->addWidget(intro);
    m_search->setClearButtonEnabled(true);
    m_search->addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
    auto* searchRow = new QWidget;
    auto* searchLayout = new QVBoxLayout(searchRow);
    searchLayout->setContentsMargins(10, 0, 10, 0);
    searchLayout->addWidget(m_search);
    layout->addWidget(searchRow);
    // The list does not take ownership of a delegate, so making the list its parent is what gets
    // it deleted.
    m_list->setItemDelegate(new RowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row heights differ, as a licence may take one line or two; uniform sizes would apply one
    // row's height to the rest.
    m_list->setUniformItemSizes(false);
    m_list->setWordWrap(true);
    layout->addWidget(m_list, 1);

    addWidget(sidebar);
    addWidget(m_detail);
    setCollapsible(0, false);
    setCollapsible(1, false);
    setStretchFactor(1, 1);
    // The sum is 640, the default window width set in show(); with the stretch factor above, extra
    // width goes to the detail pane.
    setSizes({220, 420});

    connect(m_search, &QLineEdit::textChanged, this, &AcknowledgementsView::refilter);
    // The name is stored first because selected() looks the entry up by it.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item) return; // the search hid the row: the selection stays
        m_selection = item->data(nameRole).toString();
        m_detail->setAcknowledgement(selected());
    });
    // Chosen before refilter(), which marks the row whose name matches. The detail is then set by
    // hand, as refilter() emits no selection change. An empty list leaves the name empty.
    if (m_selection.isEmpty() && !m_all.empty()) m_selection = m_all.front().name;
    refilter();
    m_detail->setAcknowledgement(selected());
}

// Searches all entries rather than the filtered ones, so an entry hidden by the search is still
// found.
std::optional<Acknowledgement> AcknowledgementsView::selected() const { return selectedAcknowledgement(m_all, m_selection); }

void AcknowledgementsView::setSelection(const QString& name) {
    m_selection = name;
    refilter();
    m_detail->setAcknowledgement(selected());
}

QString AcknowledgementsView::search() const { return m_search->text(); }

// Filtering follows from the field's textChanged signal. Skipping an equal text leaves the field's
// cursor and undo history alone.
void AcknowledgementsView::setSearch(const QString& text) {
    if (m_search->text() != text) m_search->setText(text);
}

// Rebuilds the rows from scratch and marks the one named m_selection, if it passed the filter. If
// several entries share that name, the last of them becomes the current row.
void AcknowledgementsView::refilter() {
    m_filtered = filteredAcknowledgements(m_all, m_search->text());
    // Without this, clearing the list and setting the current row would report selection changes,
    // and the licence would be reloaded and scrolled to the top during typing.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const Acknowledgement& entry : m_filtered) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(nameRole, entry.name);
        item->setData(licenseRole, entry.license);
        item->setData(indentRole, rowIndent(entry));
        // The rows have no display text, so a screen reader needs this to have something to read.
        item->setData(Qt::AccessibleTextRole, entry.name + QStringLiteral(", ") + entry.license);
        if (entry.name == m_selection) m_list->setCurrentItem(item);
    }
    m_list->viewport()->update();
}

// AcknowledgementsController

AcknowledgementsController& AcknowledgementsController::shared() {
    // Created on first use and never deleted, so its destructor does not run during static
    // destruction, when the application object may be gone.
    static auto* controller = new AcknowledgementsController;
    return *controller;
}

AcknowledgementsController::AcknowledgementsController(AcknowledgementsOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    // Guarantees a callable function, which the detail pane relies on.
    if (!m_options.openURL) m_options.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

// The pointer becomes null once the window is destroyed, and deleting null does nothing.
AcknowledgementsController::~AcknowledgementsController() { delete m_window; }

UserDefaults& AcknowledgementsController::defaults() const {
    return m_options.defaults ? *m_options.defaults : UserDefaults::shared();
}

AcknowledgementsView* AcknowledgementsController::view() const {
    return m_window ? m_window->findChild<AcknowledgementsView*>() : nullptr;
}

void AcknowledgementsController::show() {
    if (m_window) {
        bringForward(*m_window);
        return;
    }
    auto* window = new EscapeClosableWindow;
    window->setWindowTitle(tr("Acknowledgements"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AcknowledgementsView(Acknowledgement::list(m_options.folder), m_options.folder, m_options.openURL));
    window->setMinimumSize(480, 300);
    window->resize(640, 460);
    const QByteArray frame = defaults().value(QString::fromLatin1(acknowledgementsFrameKey)).toByteArray();
    // The default size is set before this, so it holds for centring when there is no saved frame
    // or it cannot be restored.
    if (frame.isEmpty() || !window->restoreGeometry(frame)) centreWindow(*window, nullptr);
    dropWhenClosed(*window, m_window);
    m_window = window;
    bringForward(*window);
    // Installed last, so the moves and resizes delivered while the window is being set up and
    // first shown are not written to the settings.
    window->installEventFilter(this);
}

// Saves on each move or resize, not on closing. The visibility check keeps a hidden window's
// events from replacing the stored frame. Events are only observed and still reach the window.
bool AcknowledgementsController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_window->isVisible())
        defaults().setValue(QString::fromLatin1(acknowledgementsFrameKey), m_window->saveGeometry());
    return QObject::eventFilter(watched, event);
}

} // namespace pluff
