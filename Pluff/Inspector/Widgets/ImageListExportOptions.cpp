/*
 * Shows the export destination settings as rows and writes each edit straight back to the store.
 * An edit loads the stored settings, changes its own field and stores them again; the store's
 * change signal then leads to refresh(), which fills all the rows anew. Menu choices take another
 * path: buildMenu() turns each one into a folder action that the options object performs once the
 * menu has closed. The destination button paints its own title and chevron, and its width
 * arithmetic also decides whether the title stands above the menu.
 */
#include "Pluff/Inspector/Widgets/ImageListExportOptions.h"

#include "Pluff/Export/FileManager.h"
#include "Pluff/Export/FilePanels.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Inspector/Widgets/TemplateTagFields.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace pluff {

namespace {

// Rows without a title pass this width too, so their content lines up with the menu and the field
// above. fitDestinationRow() subtracts it as well.
constexpr int titleColumnWidth = 96;
constexpr int menuHeight = 24;
constexpr int chevronSize = 9;
const QColor warningOrange(255, 149, 0);

// Zero gives "Replaces 0 originals", which is never seen because refresh() hides the row below 1.
QString replaceWarningFor(int count) {
    return count == 1 ? ImageListExportOptions::tr("Replaces 1 original")
                      : ImageListExportOptions::tr("Replaces %1 originals").arg(count);
}

} // namespace

// MARK: - Menu button

DestinationMenuButton::DestinationMenuButton(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("pluff-destination-menu"));
    inspectorControlStyle(*this);
    setFixedHeight(menuHeight);
    // Keeps Enter in a dialog from opening the menu.
    setAutoDefault(false);
}

void DestinationMenuButton::setTitle(const QString& title) {
    if (title == m_title) return;
    m_title = title;
    // The title is painted by hand and never set as the button's text, so assistive tools need it
    // here, and the tooltip gives it whole when it is cut.
    setAccessibleName(title);
    setToolTip(title);
    update();
}

// The title plus 37. The two rectangles below take 29 from the button's width, so a title 100 wide
// asks for 137 and gets 108 to draw in: 8 to spare before it is cut.
int DestinationMenuButton::widthFor(const QString& title) const {
    return fontMetrics().horizontalAdvance(title) + 16 + 4 + chevronSize + 8;
}

QSize DestinationMenuButton::sizeHint() const {
    return {widthFor(m_title), menuHeight};
}

// Narrow enough for a layout to squeeze the button: 49 wide leaves 20 for the shortened title.
QSize DestinationMenuButton::minimumSizeHint() const { return {16 + chevronSize + 24, menuHeight}; }

// The title at the leading edge, then the chevron at the trailing edge, 4 apart, inside the
// button less 8 on each side.
QRect DestinationMenuButton::chevronRect() const {
    const QRect inner = rect().adjusted(8, 1, -8, -1);
    // QRect::right() is the last pixel inside, hence the + 1. In a button 137 wide the chevron
    // covers 120 to 128, leaving 8 free after it.
    return {inner.right() - chevronSize + 1, inner.center().y() - chevronSize / 2 - 1, chevronSize, chevronSize + 2};
}

QRect DestinationMenuButton::titleRect() const {
    const QRect inner = rect().adjusted(8, 1, -8, -1);
    // Below a width of 29 the difference turns negative, so it is held at 0.
    return {inner.left(), inner.top(), std::max(0, chevronRect().left() - 4 - inner.left()), inner.height()};
}

QString DestinationMenuButton::shownTitle() const {
    return fontMetrics().elidedText(m_title, Qt::ElideMiddle, titleRect().width());
}

void DestinationMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws only the bevel; title and chevron follow by hand, because the title needs
    // cutting in its middle and the chevron its place at the trailing edge.
    option.text.clear();
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    const QColor text = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    const QRect chevron = chevronRect();
    painter.drawPixmap(chevron, symbolPixmap("chevron.up.chevron.down", chevron.size(), text, devicePixelRatioF()));
    painter.setPen(text);
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
}

// MARK: - Options

ImageListExportOptions::ImageListExportOptions(Items items, Parts parts, QWidget* parent)
    : QWidget(parent), m_items(std::move(items)),
      m_defaults(parts.defaults ? *parts.defaults : UserDefaults::shared()),
      m_history(parts.history ? *parts.history : ExportFolderHistory::shared()),
      m_destination(new DestinationMenuButton),
      m_subfolder(new FolderTemplateField(tr("Subfolder template"), &m_defaults)), m_preview(new QLabel),
      m_replace(new QCheckBox(tr("Replace existing files"))), m_warning(new QWidget), m_warningIcon(new QLabel),
      m_warningText(new QLabel) {
    setObjectName(QStringLiteral("pluff-export-options"));
    FilePanelHost* host = parts.panelHost;
    if (!host) {
        // Declared before the panels and the options, so it is destroyed after both of them; the
        // panels are built on it.
        m_ownHost = std::make_unique<WindowFilePanelHost>(this);
        host = m_ownHost.get();
    }
    m_panels = std::make_unique<FilePanels>(*host, *m_defaults.settings(),
                                            parts.access ? *parts.access : FolderAccessStore::shared());
    m_options = std::make_unique<ExportDestinationOptions>(
        m_defaults, m_history, *m_panels, parts.fileManager ? parts.fileManager : desktopFileManager());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The row is first set here, so refresh(), which fits it, must not run earlier in the
    // constructor.
    column->addWidget(m_destinationRow = new ActionField(tr("Save To"), titleColumnWidth, m_destination));
    column->addWidget(new ActionField(tr("Subfolder"), titleColumnWidth, m_subfolder));

    m_preview->setObjectName(QStringLiteral("pluff-export-path-preview"));
    m_preview->setWordWrap(true);
    m_preview->setFont(textStyleFont(TextStyle::caption));
    // Folder names and templates may hold characters that look like markup; plain text shows them
    // as they are.
    m_preview->setTextFormat(Qt::PlainText);
    column->addWidget(new ActionField(QString(), titleColumnWidth, m_preview));

    m_replace->setFont(inspectorControlFont());
    m_replace->setToolTip(tr("When a file with the same name is already in the destination, replace it instead of "
                             "saving a numbered copy (photo-1.jpg)."));
    auto* replaceRow = new QWidget;
    auto* replaceLayout = new QHBoxLayout(replaceRow);
    replaceLayout->setContentsMargins(0, 1, 0, 0);
    replaceLayout->addWidget(m_replace);
    // The stretch takes the spare width, so a click on the blank space beside the box does not
    // toggle it.
    replaceLayout->addStretch(1);
    column->addWidget(new ActionField(QString(), titleColumnWidth, replaceRow));

    m_warning->setObjectName(QStringLiteral("pluff-replace-warning"));
    m_warning->setToolTip(tr("These images have the same name as their originals and will replace them in place"));
    auto* warningLayout = new QHBoxLayout(m_warning);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->setSpacing(4);
    QFont warningFont = font();
    warningFont.setPixelSize(11);
    warningFont.setWeight(QFont::Medium);
    m_warningText->setFont(warningFont);
    // The label gets its own text colour, so the warning stays orange when the theme's colours
    // change.
    QPalette orange = m_warningText->palette();
    orange.setColor(QPalette::WindowText, warningOrange);
    m_warningText->setPalette(orange);
    warningLayout->addWidget(m_warningIcon);
    warningLayout->addWidget(m_warningText);
    warningLayout->addStretch(1);
    column->addWidget(new ActionField(QString(), titleColumnWidth, m_warning));

    connect(m_destination, &QPushButton::clicked, this, &ImageListExportOptions::showMenu);
    connect(m_subfolder, &FolderTemplateField::templateEdited, this, [this](const QString& text) {
        // Loaded afresh for each edit, because storing writes the whole set: an older copy would
        // undo changes made elsewhere since.
        ProcessParams settings = loadStoredSettings(m_defaults);
        settings.exportParams.subfolderTemplate = text.toStdString();
        storeSettings(m_defaults, settings);
    });
    // clicked comes from the user only, unlike toggled, so setChecked() in refresh() cannot write
    // the settings back.
    connect(m_replace, &QCheckBox::clicked, this, [this](bool on) {
        ProcessParams settings = loadStoredSettings(m_defaults);
        settings.exportParams.overwrite = on;
        storeSettings(m_defaults, settings);
    });
    // Custom variables count too, since their values go into the path preview. Other keys leave
    // the rows alone.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey) || key == QLatin1String(CustomVariableStore::settingsKey))
            refresh();
    });
    applyPalette();
    refresh();
}

// Defined here, where the panel classes are complete: the header only declares them, and the
// unique pointers need the full types to delete them.
ImageListExportOptions::~ImageListExportOptions() = default;

void ImageListExportOptions::refresh() {
    const ProcessParams settings = loadStoredSettings(m_defaults);
    // Calling an empty function would throw, so without a source the list is simply empty.
    const auto items = m_items ? m_items() : std::vector<std::shared_ptr<Item>>{};
    m_destination->setTitle(ExportDestinationOptions::destinationTitle(settings));
    fitDestinationRow();
    m_subfolder->setTemplate(QString::fromStdString(settings.exportParams.subfolderTemplate));

    const auto preview = ExportDestinationOptions::pathPreview(
        items, settings, CustomVariableStore::variableValues(*m_defaults.settings()), std::chrono::system_clock::now());
    // Hides the wrapper around the label and not just the label, so that no empty row stays behind
    // when there is no preview.
    m_preview->parentWidget()->setVisible(preview.has_value());
    m_preview->setText(preview.value_or(QString()));

    // Silences the box for listeners of its other signals while the stored value is put in.
    const QSignalBlocker block(m_replace);
    m_replace->setChecked(settings.exportParams.overwrite);

    const int count = ExportDestinationOptions::replaceCount(items, settings);
    m_warning->parentWidget()->setVisible(count >= 1);
    m_warningText->setText(replaceWarningFor(count));
}

// The first entry stands in the menu itself and any others go under "Recent Folders": three
// entries give one item and a submenu with two. There must be at least one entry, as front() is
// taken unchecked. The menu belongs to `parent`.
QMenu* ImageListExportOptions::buildMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const ProcessParams settings = loadStoredSettings(m_defaults);
    const auto entries = ExportDestinationOptions::destinationEntries(settings, m_history.folders);
    auto perform = [this](const FolderAction& action) {
        // On the next turn, so the menu has closed before a panel opens or the rows change.
        QMetaObject::invokeMethod(this, [this, action] { m_options->perform(action); }, Qt::QueuedConnection);
    };
    auto addEntry = [&](QMenu& into, const DestinationEntry& entry) {
        QAction* item = into.addAction(shownMenuText(entry.title));
        item->setCheckable(true);
        item->setChecked(entry.isSelected);
        // The action is copied, because the entries are gone by the time an item is triggered.
        connect(item, &QAction::triggered, this, [perform, action = entry.action] { perform(action); });
    };
    addEntry(*menu, entries.front());
    const FolderAction choose{FolderAction::Kind::choose, std::nullopt};
    if (entries.size() > 1) {
        QMenu* recent = menu->addMenu(tr("Recent Folders"));
        connect(recent->addAction(tr("Choose New Folder…")), &QAction::triggered, this,
                [perform, choose] { perform(choose); });
        recent->addSeparator();
        for (std::size_t i = 1; i < entries.size(); ++i) addEntry(*recent, entries[i]);
        const bool reveals = !settings.exportParams.saveToOriginalFolder &&
                             ExportDestinationOptions::currentFolder(settings).has_value();
        const bool clears = !m_history.folders.empty();
        // The separator is added only when something follows it. When saving beside the originals
        // with two recent folders, only "Clear Recents" does.
        if (reveals || clears) recent->addSeparator();
        if (reveals)
            connect(recent->addAction(tr("Show in File Manager")), &QAction::triggered, this,
                    [perform] { perform({FolderAction::Kind::reveal, std::nullopt}); });
        if (clears)
            connect(recent->addAction(tr("Clear Recents")), &QAction::triggered, this,
                    [perform] { perform({FolderAction::Kind::clearRecents, std::nullopt}); });
    } else {
        connect(menu->addAction(tr("Choose New Folder…")), &QAction::triggered, this,
                [perform, choose] { perform(choose); });
    }
    return menu;
}

void ImageListExportOptions::showMenu() {
    QMenu* menu = buildMenu(this);
    // Each click builds a new menu, and popup() returns at once, so the menu must outlive this
    // call and delete itself on closing; otherwise old ones would pile up as children.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(m_destination->width());
    menu->popup(m_destination->mapToGlobal(QPoint(0, m_destination->height())));
}

void ImageListExportOptions::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours set by hand do not follow the theme, so they are worked out again.
    if (event->type() == QEvent::PaletteChange) applyPalette();
}

void ImageListExportOptions::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Stacking may change the height and bring another resize, but the test reads only the width,
    // so it gives the same answer and settles.
    fitDestinationRow();
}

// By the row's width alone, never by the destination chosen, so choosing one moves nothing: the
// title stands above the menu where "Same Folder as Original" would not fit beside it.
void ImageListExportOptions::fitDestinationRow() {
    // With a title 160 wide the button needs 197, so the row stacks once the widget is narrower
    // than 293 plus the spacing.
    const int needed = m_destination->widthFor(ExportDestinationOptions::sameFolderTitle());
    m_destinationRow->setStacked(needed > width() - titleColumnWidth - ActionField::spacing);
}

// Only the preview's text colour is replaced, derived from this widget's palette; the icon is
// redrawn at the current pixel ratio.
void ImageListExportOptions::applyPalette() {
    QPalette secondary = m_preview->palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    m_preview->setPalette(secondary);
    m_warningIcon->setPixmap(
        symbolPixmap("exclamationmark.triangle.fill", QSize(12, 12), warningOrange, devicePixelRatioF()));
}

} // namespace pluff
