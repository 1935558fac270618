/*
 * Builds the inspector's scrolling column, with a row for each section that is shown, and carries
 * out turning off, soloing, resetting, hiding, collapsing, dragging and revealing sections. The
 * settings, the section order and the hidden set live in the user defaults: an action writes
 * there, and the defaults' change signal brings the result back to the panel. A settings change is
 * handled on the next turn of the event loop, compared with the last settings seen and passed to
 * the rows as fresh contexts, while a change of order or hidden set lays the rows out at once.
 * Rows pass their drags to the panel; the drag and the hovered section are kept in the shared
 * m_drag and m_bypass.
 */
#include "Pluff/Inspector/Widgets/SidePanel.h"

#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Inspector/InspectorReveal.h"
#include "Pluff/Inspector/PresetActions.h"
#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Inspector/Widgets/InspectorSectionViews.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/InspectorSection.h"
#include "Pluff/Interface/Widgets/InspectorSectionDrag.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/RowHoverTracker.h"
#include "Pluff/Interface/Widgets/WindowBackgrounds.h"
#include "Pluff/Items/Item.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Watermark/WatermarkStore.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDragEnterEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace pluff {

namespace {

constexpr qint64 moveIntervalMilliseconds = 180;
constexpr int revealScrollMilliseconds = 250;
const char* const toggleBypassActionName = "Toggle Bypass";

// The English title doubles as the source text of the translation. An id without a title gives an
// empty string.
QString translatedTitle(const QString& id) {
    const QString title = SectionLayout::title(id);
    return title.isEmpty() ? QString() : QCoreApplication::translate("SidePanel", title.toUtf8().constData());
}

// Tells whether this kind of section can be turned off at all; whether it can be right now also
// depends on the settings and is asked of SectionBypassActions::canBypass.
bool isBypassable(const QString& id) { return ProcessParams::bypassableSectionIDs().count(id.toStdString()) > 0; }

// What assistive technologies see of a row: the group, plus "Toggle Bypass" for a section that can
// be turned off.
class SidePanelRowAccessible : public QAccessibleWidget {
public:
    // Whether the action is offered is settled once, from the row's id. Whether it has an effect
    // at the moment is left to the toggle callback.
    SidePanelRowAccessible(SidePanelRow* row, std::function<void()> toggle)
        : QAccessibleWidget(row, QAccessible::Grouping), m_bypassable(isBypassable(row->sectionID())),
          m_toggle(std::move(toggle)) {}

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (m_bypassable) names.append(QString::fromLatin1(toggleBypassActionName));
        return names;
    }
    // The name is compared untranslated, exactly as actionNames lists it; the other names go to
    // the base class, which knows the standard actions.
    void doAction(const QString& name) override {
        if (m_bypassable && name == QLatin1String(toggleBypassActionName)) m_toggle();
        else QAccessibleWidget::doAction(name);
    }

private:
    bool m_bypassable;
    std::function<void()> m_toggle;
};

// Qt offers the factory objects of other classes too, so the class name is checked before the cast
// and a null answer leaves the object to Qt's other factories. The toggle holds the row through a
// QPointer, because an assistive client may still hold the interface while the row is being
// destroyed.
QAccessibleInterface* rowAccessibleFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("pluff::SidePanelRow") || !object || !object->isWidgetType()) return nullptr;
    auto* row = static_cast<SidePanelRow*>(object);
    QPointer<SidePanelRow> guarded(row);
    return new SidePanelRowAccessible(row, [guarded] {
        if (!guarded) return;
        // The panel comes from the property set in the row's constructor; the cast gives null, and
        // nothing happens, if that property does not hold a panel.
        if (auto* panel = qobject_cast<SidePanel*>(guarded->property("pluffSidePanel").value<QObject*>()))
            panel->toggleBypass(guarded->sectionID());
    });
}

// Tells whether a typed D belongs to the widget as text. Spin boxes and editable combo boxes are
// tested themselves because they take the focus on behalf of the line edit inside them.
bool isTextInput(const QWidget* widget) {
    if (!widget) return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)) {
        return true;
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    return false;
}

// How the row being dragged is drawn: at 0.35 opacity, scaled to 0.97 about its centre.
class DraggedRowEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    // Moving the origin to the centre before scaling, and back after it, shrinks the row in place:
    // with the centre at x = 100, the left edge at x = 0 is drawn at 100 - 0.97 * 100 = 3.
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        const QRectF bounds = boundingRectFor(sourceBoundingRect(Qt::LogicalCoordinates));
        const QPointF centre = bounds.center();
        painter->save();
        painter->setOpacity(0.35);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(centre);
        painter->scale(0.97, 0.97);
        painter->translate(-centre);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }
};

// Plain text is enough here, so this says little about where a drag came from; callers pair it
// with dragValid, which asks whether a section is being dragged.
bool carriesSection(const QMimeData* data) {
    return data && (data->hasFormat(QString::fromLatin1(InspectorSectionDrag::mimeType)) || data->hasText());
}

} // namespace

// MARK: - Row

SidePanelRow::SidePanelRow(SidePanel& panel, const QString& id, EnabledActionItem* section)
    : QWidget(panel.widget()), m_panel(panel), m_id(id), m_section(section) {
    // A function-local static is initialised once, so the factory is installed with the first row
    // and not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(rowAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("pluff-inspector-row-") + id);
    setProperty("pluffSidePanel", QVariant::fromValue<QObject*>(&panel));
    setAccessibleName(translatedTitle(id));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The section may be null; the row then stays empty and updateRowContexts passes over it.
    if (section) layout->addWidget(section);
    new InspectorSectionDragSource(this, id);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // The menu is built anew for each request, because its titles and enabled states are fixed
        // when it is made.
        QMenu* menu = m_panel.sectionMenu(m_id, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(point));
    });
}

// Entering makes this row the pending target and may move the dragged section at once.
void SidePanelRow::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_panel.dragValid() || !carriesSection(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_panel.dragEntered(m_id);
}

// Move events repeat while the pointer is over the row, which gives a move held back by the time
// interval another chance without the pointer having to enter again.
void SidePanelRow::dragMoveEvent(QDragMoveEvent* event) {
    if (!m_panel.dragValid()) {
        event->ignore();
        return;
    }
    m_panel.dragUpdated(m_id);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void SidePanelRow::dragLeaveEvent(QDragLeaveEvent* event) {
    m_panel.dragExited(m_id);
    event->accept();
}

// The move made here, if any, goes to the pending target kept in m_drag, not necessarily to this
// row: after a move made on the way there is none left, and the drop merely ends the drag.
void SidePanelRow::dropEvent(QDropEvent* event) {
    m_panel.dropped();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// MARK: - Panel

SidePanel::SidePanel(QWidget* parent) : SidePanel(Parts(), parent) {}

// Parts left out fall back to the shared objects. The defaults, bypass and drag objects are kept
// as references, so those passed in must outlive the panel. Members are initialised in the order
// the class declares them, so m_parts has to come before these references and m_stack before
// m_layout.
SidePanel::SidePanel(Parts parts, QWidget* parent)
    : QScrollArea(parent), m_parts(std::move(parts)),
      m_defaults(m_parts.defaults ? *m_parts.defaults : UserDefaults::shared()),
      m_bypass(m_parts.bypass ? *m_parts.bypass : InspectorSectionBypass::shared()),
      m_drag(m_parts.drag ? *m_parts.drag : InspectorSectionDrag::shared()), m_stack(new QWidget),
      m_layout(new QVBoxLayout(m_stack)), m_scroll(new QVariantAnimation(this)),
      m_alive(std::make_shared<bool>(true)) {
    if (!m_parts.model) m_parts.model = &Model::shared();
    if (!m_parts.state) m_parts.state = &PluffState::shared();
    if (!m_parts.effects) m_parts.effects = &EffectsController::shared();
    if (!m_parts.reveal) m_parts.reveal = &InspectorReveal::shared();
    if (!m_parts.selection) m_parts.selection = &PresetSelection::shared();
    // The scrolling itself is no stop of the keyboard: it would hold the focus with no mark.
    setFocusPolicy(Qt::NoFocus);

    setObjectName(QStringLiteral("pluff-inspector-side-panel"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    applyTransparentScrollBackground(*this);
    m_stack->setObjectName(QStringLiteral("pluff-inspector-sections"));
    m_stack->setAutoFillBackground(false);
    m_stack->setAcceptDrops(true);
    // The filter on the stack catches drags over the space between rows and the layout requests of
    // the sections.
    m_stack->installEventFilter(this);
    m_layout->setContentsMargins(0, 6, 0, 6);
    m_layout->setSpacing(0);
    setWidget(m_stack);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // Without an id the menu leaves out the entries that turn off or reset a single section.
        QMenu* menu = sectionMenu(std::nullopt, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(point));
    });

    m_scroll->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });

    // The starting point for the first comparison in handleSettingsChange, so it is read before
    // changes are listened to.
    m_settings = storedSettings();
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey)) settingsStored();
        else if (key == QLatin1String(SectionLayout::orderKey) || key == QLatin1String(SectionLayout::hiddenKey))
            relayout();
    });
    connect(m_parts.effects, &EffectsController::packsChanged, this, &SidePanel::packsChanged);
    connect(m_parts.reveal, &InspectorReveal::requested, this, &SidePanel::reveal);
    // Looks at the item on the next turn, not from inside the model's signal. With the panel as
    // the timer's context, the call is dropped if the panel is gone by then.
    connect(m_parts.model, &Model::itemChanged, this,
            [this] { QTimer::singleShot(0, this, &SidePanel::updateSelectedImageHasMarks); });
    // Only the dragged row carries the effect. Setting a null effect deletes the old one, and the
    // tests for an existing effect keep it from being made twice.
    connect(&m_drag, &InspectorSectionDrag::draggingIDChanged, this, [this] {
        const auto dragging = m_drag.draggingID();
        for (const auto& [id, row] : m_rows) {
            const bool dragged = dragging && *dragging == id;
            if (dragged && !row->graphicsEffect()) row->setGraphicsEffect(new DraggedRowEffect(row));
            else if (!dragged && row->graphicsEffect()) row->setGraphicsEffect(nullptr);
        }
    });
    // The callback may arrive on another thread or after the panel is gone. It therefore holds a
    // weak token instead of the panel itself, posts the update to the application's thread, and
    // checks the token again there, since the panel can be destroyed while the update waits in the
    // queue.
    std::weak_ptr<bool> alive = m_alive;
    QPointer<SidePanel> self(this);
    m_editsSubscription = Item::subscribeEditsChanged([alive, self](const std::shared_ptr<Item>&) {
        if (alive.expired()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, self] {
                if (!alive.expired() && self) self->updateSelectedImageHasMarks();
            },
            Qt::QueuedConnection);
    });
    // Filtering the whole application lets the D key work on the hovered section whichever widget
    // of the window has the focus.
    qApp->installEventFilter(this);

    // packsChanged lays out only when one of its flags changes, so relayout is called as well to
    // make the rows in any case.
    packsChanged();
    relayout();
    updateSelectedImageHasMarks();
}

// The sources of calls are cut off first; dropping the token then turns updates still in the queue
// into no-ops.
SidePanel::~SidePanel() {
    qApp->removeEventFilter(this);
    Item::unsubscribeEditsChanged(m_editsSubscription);
    m_alive.reset();
}

QDateTime SidePanel::now() const { return m_parts.now ? m_parts.now() : QDateTime::currentDateTimeUtc(); }

void SidePanel::play(Sound sound) const {
    if (m_parts.play) m_parts.play(sound);
    else playSound(sound, m_defaults.settings().get());
}

ProcessParams SidePanel::storedSettings() const { return loadStoredSettings(m_defaults); }

void SidePanel::store(const ProcessParams& settings) { storeSettings(m_defaults, settings); }

// The marks flag is the one cached by updateSelectedImageHasMarks, while the redact editing state
// is asked for at each call.
BypassConditions SidePanel::conditions() const {
    return {m_parts.redactEditing ? m_parts.redactEditing() : false, m_selectedImageHasMarks};
}

// MARK: - Sections

QStringList SidePanel::sectionOrder() const {
    return SectionLayout::order(m_defaults.value(QString::fromLatin1(SectionLayout::orderKey)).toString());
}

QSet<QString> SidePanel::hiddenSections() const {
    return SectionLayout::hidden(m_defaults.value(QString::fromLatin1(SectionLayout::hiddenKey)).toString());
}

QStringList SidePanel::visibleSections() const {
    return SectionLayout::visible(sectionOrder(), hiddenSections(), m_showEffects, m_showBorders);
}

// Gives the rows in the order shown. Rows kept for sections now hidden are left out, as are ids
// that have no row yet.
QList<SidePanelRow*> SidePanel::rows() const {
    QList<SidePanelRow*> list;
    for (const QString& id : visibleSections()) {
        if (auto* r = row(id)) list.append(r);
    }
    return list;
}

SidePanelRow* SidePanel::row(const QString& id) const {
    const auto it = m_rows.find(id);
    return it == m_rows.end() ? nullptr : it->second;
}

// Empties the layout and fills it again in the current order. A row is made the first time its
// section is visible and then kept in m_rows, so hiding and showing a section, or moving it during
// a drag, reuses the same widgets.
void SidePanel::relayout() {
    const QStringList visible = visibleSections();
    // A row that goes away never reports the pointer leaving it.
    m_bypass.hoveredID.reset();
    while (QLayoutItem* item = m_layout->takeAt(0)) delete item;
    // Deleting a layout item does not delete its widget. The rows are meant to survive that, but
    // the dividers are made anew each time and must be deleted here.
    qDeleteAll(m_dividers);
    m_dividers.clear();
    for (qsizetype index = 0; index < visible.size(); ++index) {
        const QString& id = visible[index];
        SidePanelRow* r = row(id);
        if (!r) {
            EnabledActionItem* section = makeInspectorSectionView(
                id, m_defaults, *m_parts.state,
                {&m_defaults, m_parts.effects, &m_parts.model->appItemController(), nullptr, m_parts.play},
                m_parts.model, m_parts.watermarks);
            r = new SidePanelRow(*this, id, section);
            // Feeds the shared hover state that sectionToToggle reads. The id is captured as a
            // copy, because the list it refers to ends with this call.
            new RowHoverTracker(r, [this, id](bool inside) {
                if (inside) m_bypass.pointerEntered(id);
                else m_bypass.pointerExited(id);
            });
            m_rows[id] = r;
        }
        m_layout->addWidget(r);
        r->show();
        // Dividers stand between rows only: three visible sections get two, and none follows the
        // last.
        if (index + 1 < visible.size()) {
            auto* divider = new InspectorSectionDivider(m_stack);
            divider->setUsesCards(true);
            m_layout->addWidget(divider);
            m_dividers.append(divider);
        }
    }
    // Rows taken out of the layout are still children of the stack and would stay on screen if
    // they were not hidden.
    for (const auto& [id, r] : m_rows) {
        if (!visible.contains(id)) r->hide();
    }
    m_layout->addStretch(1);
    updateRowContexts();
}

// Gives each section its state from m_settings, the last settings handled, and not from the store.
// Hidden rows are included, so they are up to date when shown again. It must run after a change of
// the settings, the marks or the set of rows.
void SidePanel::updateRowContexts() {
    for (const auto& [id, r] : m_rows) {
        if (!r->section()) continue;
        SectionContext context;
        context.sectionID = id;
        context.modified = m_settings.isSectionActive(id.toStdString());
        context.bypassed = SectionBypassActions::isBypassed(m_settings, id);
        context.canBypass = SectionBypassActions::canBypass(m_settings, id, conditions());
        // A plain copy, since the callback outlives this loop and a lambda cannot capture a
        // structured binding before C++20.
        const QString sectionID = id;
        context.toggleBypass = [this, sectionID](bool alt) {
            if (alt) solo(sectionID);
            else toggleBypass(sectionID);
        };
        context.usesCards = true;
        r->section()->setSectionContext(context);
    }
}

// Hiding a section also turns it off in the stored settings; showing it again does not turn it
// back on. Sections that cannot be hidden are left alone.
void SidePanel::setHidden(const QString& id, bool hide) {
    if (!SectionLayout::canHide(id)) return;
    SectionLayout::setHidden(m_defaults, id, hide);
    if (hide) resetHiddenSections(std::nullopt, hiddenSections());
}

// Keeps hidden sections turned off. An argument left out is read from the defaults. The result is
// stored only if it differs, which matters because handleSettingsChange calls this after each
// settings change: an unconditional store could set off one pass after another.
void SidePanel::resetHiddenSections(std::optional<ProcessParams> settings, std::optional<QSet<QString>> hidden) {
    const ProcessParams start = settings ? *settings : storedSettings();
    SectionIDs ids;
    for (const QString& id : hidden ? *hidden : hiddenSections()) ids.insert(id.toStdString());
    ProcessParams reset = start;
    reset.turnOffSections(ids);
    if (!(reset == start)) store(reset);
}

void SidePanel::resetSection(const QString& id) {
    ProcessParams settings = storedSettings();
    settings.copySection(id.toStdString(), ProcessParams());
    // The bypass mark is kept apart from the section's values, so it is erased separately;
    // otherwise the section would have default values but still be marked as bypassed.
    settings.bypassed.erase(id.toStdString());
    store(settings);
}

void SidePanel::resetSectionOrder() {
    m_defaults.setValue(QString::fromLatin1(SectionLayout::orderKey), QString());
    m_defaults.setValue(QString::fromLatin1(SectionLayout::hiddenKey), QString());
}

// Puts everything except the export settings back to defaults. The watermark images are removed
// first, while the settings that refer to them are still at hand, and the time of replacement is
// noted before the store because handleSettingsChange passes m_bypass on when it reconciles the
// change.
void SidePanel::resetAllSections() {
    const ProcessParams current = storedSettings();
    current.watermarks.removeImages(m_parts.watermarks ? *m_parts.watermarks : Watermarks::shared());
    m_bypass.settingsReplacedAt = now();
    ProcessParams fresh;
    fresh.exportParams = current.exportParams;
    store(fresh);
    m_parts.selection->setSelectedPresetID(std::nullopt);
}

void SidePanel::collapseAllSections() {
    const QStringList visible = visibleSections();
    // Only visible sections that are expanded are written; the state of hidden ones stays as it
    // was. expandAllSections works the same way round the other state.
    for (const auto& [id, expansion] : InspectorCardExpansions::shared().entries()) {
        if (visible.contains(id) && expansion.isExpanded) m_defaults.setValue(expansion.key, false);
    }
}

void SidePanel::expandAllSections() {
    const QStringList visible = visibleSections();
    for (const auto& [id, expansion] : InspectorCardExpansions::shared().entries()) {
        if (visible.contains(id) && !expansion.isExpanded) m_defaults.setValue(expansion.key, true);
    }
}

// Makes a menu owned by the parent, with states taken from the store at this moment. The caller
// shows it and sees to its deletion.
QMenu* SidePanel::sectionMenu(const std::optional<QString>& id, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("pluff-inspector-section-menu"));
    const ProcessParams settings = storedSettings();
    const QStringList visible = visibleSections();
    bool anyExpanded = false;
    bool anyCollapsed = false;
    // With two visible sections expanded and one collapsed both flags are set, and both menu
    // entries are enabled.
    for (const auto& [sectionID, expansion] : InspectorCardExpansions::shared().entries()) {
        if (!visible.contains(sectionID)) continue;
        (expansion.isExpanded ? anyExpanded : anyCollapsed) = true;
    }
    menu->addAction(tr("Collapse All Sections"), this, &SidePanel::collapseAllSections)->setEnabled(anyExpanded);
    menu->addAction(tr("Expand All Sections"), this, &SidePanel::expandAllSections)->setEnabled(anyCollapsed);
    menu->addSeparator();
    if (id) {
        const QString sectionID = *id;
        const QString title = translatedTitle(sectionID);
        if (isBypassable(sectionID)) {
            const bool bypassed = SectionBypassActions::isBypassed(settings, sectionID);
            QAction* toggle = menu->addAction(bypassed ? tr("Turn On %1").arg(title) : tr("Turn Off %1").arg(title),
                                              this, [this, sectionID] { toggleBypass(sectionID); });
            toggle->setEnabled(SectionBypassActions::canBypass(settings, sectionID, conditions()));
            // Shown only: the key itself is the bypass key's.
            toggle->setShortcut(QKeySequence(Qt::Key_D));
            toggle->setShortcutContext(Qt::WidgetShortcut);
        }
        menu->addAction(tr("Reset %1").arg(title), this, [this, sectionID] { resetSection(sectionID); })
            ->setEnabled(settings.isSectionActive(sectionID.toStdString()));
    }
    menu->addAction(tr("Reset All Sections…"), this, [this] {
            // A confirmation given in the parts replaces the message box. Otherwise only a click
            // on Reset counts; Cancel or closing the box leaves the settings alone.
            const bool confirmed = m_parts.confirmResetAll ? m_parts.confirmResetAll() : [this] {
                QMessageBox box(QMessageBox::Warning, tr("Reset all sections?"),
                                tr("Every section goes back to its default settings. Your Save To location stays "
                                   "the same."),
                                QMessageBox::NoButton, window());
                QPushButton* reset = box.addButton(tr("Reset"), QMessageBox::DestructiveRole);
                box.addButton(QMessageBox::Cancel);
                box.exec();
                return box.clickedButton() == reset;
            }();
            if (confirmed) resetAllSections();
        })->setEnabled(settings.hasActiveSections());
    menu->addAction(tr("Reset Section Order"), this, &SidePanel::resetSectionOrder);
    menu->addSeparator();
    const QSet<QString> hidden = hiddenSections();
    for (const QString& sectionID : sectionOrder()) {
        QAction* check = menu->addAction(translatedTitle(sectionID));
        check->setCheckable(true);
        // A section that cannot be hidden is shown checked and disabled even if the stored hidden
        // set names it.
        check->setChecked(!hidden.contains(sectionID) || !SectionLayout::canHide(sectionID));
        check->setEnabled(SectionLayout::canHide(sectionID));
        // The triggered signal comes from the user's choice, not from setChecked, so building the
        // menu writes nothing.
        connect(check, &QAction::triggered, this, [this, sectionID](bool shown) { setHidden(sectionID, !shown); });
    }
    return menu;
}

// MARK: - Settings

void SidePanel::settingsStored() {
    // Several stores in one turn are handled together: three in a row lead to a single call of
    // handleSettingsChange, which reads the final state.
    if (m_settingsChangePending) return;
    m_settingsChangePending = true;
    QTimer::singleShot(0, this, &SidePanel::handleSettingsChange);
}

// Compares the last settings seen with the stored ones, lets SectionBypassActions adjust the
// result, and stores it if it was changed. m_settings is set before that store, so the pass it
// causes starts from the reconciled settings instead of reconciling the same change again.
void SidePanel::handleSettingsChange() {
    // Cleared first, so that a store made further down schedules another pass.
    m_settingsChangePending = false;
    const ProcessParams previous = m_settings;
    const ProcessParams current = storedSettings();
    const ProcessParams reconciled = SectionBypassActions::reconciled(previous, current, m_bypass, now());
    m_settings = reconciled;
    if (!(reconciled == current)) store(reconciled);
    // Works on the reconciled settings just computed. If it turns something off, that store brings
    // the rows up to date in the next pass.
    resetHiddenSections(reconciled, std::nullopt);
    updateRowContexts();
}

// No item counts as no marks. The rows are refreshed only when the answer changes, because this
// runs for edits of other items too.
void SidePanel::updateSelectedImageHasMarks() {
    const ItemPtr& item = m_parts.model->item();
    const bool marks = item && !item->redactions().empty();
    if (marks == m_selectedImageHasMarks) return;
    m_selectedImageHasMarks = marks;
    updateRowContexts();
}

// The effects and borders sections are offered only while there are packs for them, so the layout
// changes when the first pack arrives or the last one goes, not with each pack.
void SidePanel::packsChanged() {
    const bool effects = !m_parts.effects->effectPacks().empty();
    const bool borders = !m_parts.effects->borderPacks().empty();
    if (effects == m_showEffects && borders == m_showBorders) return;
    m_showEffects = effects;
    m_showBorders = borders;
    relayout();
}

// MARK: - Bypass

bool SidePanel::isBypassed(const QString& id) const { return SectionBypassActions::isBypassed(storedSettings(), id); }

bool SidePanel::canBypass(const QString& id) const {
    return SectionBypassActions::canBypass(storedSettings(), id, conditions());
}

// Starts from the stored settings, not from m_settings, which lags until the next turn; a second
// toggle in the same turn would otherwise undo nothing. No result means that nothing is stored.
void SidePanel::toggleBypass(const QString& id) {
    const auto changed =
        SectionBypassActions::toggle(storedSettings(), id, conditions(), [this](Sound sound) { play(sound); });
    if (changed) store(*changed);
}

void SidePanel::solo(const QString& id) {
    const auto changed = SectionBypassActions::solo(storedSettings(), id, visibleSections(), m_bypass,
                                                    [this](Sound sound) { play(sound); });
    if (changed) store(*changed);
}

// MARK: - Reordering and reveal

void SidePanel::moveSection(const QString& dragged, const QString& target) {
    const auto order = SectionLayout::moved(sectionOrder(), dragged, target);
    if (order) m_defaults.setValue(QString::fromLatin1(SectionLayout::orderKey), order->join(QLatin1Char(',')));
}

bool SidePanel::dragValid() const { return m_drag.draggingID().has_value(); }

// The target is recorded before the attempt, since moveIfDue moves only to the pending target. If
// it is too soon, the target stays pending for later move events or the drop.
void SidePanel::dragEntered(const std::optional<QString>& target) {
    if (!target) return;
    m_drag.pendingTarget = *target;
    moveIfDue(*target);
}

void SidePanel::dragUpdated(const std::optional<QString>& target) {
    if (target) moveIfDue(*target);
}

// The leave event of one row may come after another row has become the target; the comparison
// keeps that newer target.
void SidePanel::dragExited(const std::optional<QString>& target) {
    if (target && m_drag.pendingTarget == *target) m_drag.pendingTarget.reset();
}

// Makes the move still pending, without regard to the interval, so a quick drop is not lost.
// Clearing the dragged id then ends the drag and removes the row's dimming.
void SidePanel::dropped() {
    const auto dragging = m_drag.draggingID();
    if (m_drag.pendingTarget && dragging) moveSection(*dragging, *m_drag.pendingTarget);
    m_drag.setDraggingID(std::nullopt);
}

// Moves the section at most once per 180 ms and once per entry into a row. After a move at 1000
// ms, a row entered at 1100 ms stays pending and the move is made by the first event from 1180 ms
// on. Clearing the target then keeps a pointer at rest from moving the section again when the rows
// shift beneath it.
void SidePanel::moveIfDue(const QString& target) {
    const auto dragging = m_drag.draggingID();
    if (!dragging || !m_drag.pendingTarget || *m_drag.pendingTarget != target) return;
    const QDateTime at = now();
    if (m_drag.lastMoveAt.msecsTo(at) < moveIntervalMilliseconds) return;
    m_drag.pendingTarget.reset();
    m_drag.lastMoveAt = at;
    moveSection(*dragging, target);
}

// The section is shown and expanded first. Scrolling waits for the next turn, when the row exists
// and its section has had the chance to react to the new expansion state.
void SidePanel::reveal(const InspectorRevealRequest& request) {
    setHidden(request.section, false);
    m_defaults.setValue(request.expandedKey, true);
    const QString id = request.section;
    QTimer::singleShot(0, this, [this, id] { scrollToRow(id); });
}

void SidePanel::scrollToRow(const QString& id) {
    SidePanelRow* r = row(id);
    // isHidden asks about the row itself, so scrolling also works while the panel is not on
    // screen.
    if (!r || r->isHidden()) return;
    // The row's position is read further down, so the pending layout is carried out first. The
    // stack is only ever enlarged here: at 600 high with a hint of 900 it becomes 900, and at 900
    // with a hint of 600 it stays.
    m_layout->activate();
    m_stack->resize(m_stack->width(), std::max(m_stack->height(), m_stack->sizeHint().height()));
    QScrollBar* bar = verticalScrollBar();
    // Aims to put the row at the top. Near the end of the column it stops at the limit: a row at y
    // = 700 with a maximum of 500 scrolls to 500.
    const int target = std::clamp(r->y(), bar->minimum(), bar->maximum());
    // A scroll still running would overwrite the position set directly below.
    m_scroll->stop();
    if (InspectorToggle::reducesMotion() || !isVisible()) {
        bar->setValue(target);
        return;
    }
    m_scroll->setDuration(revealScrollMilliseconds);
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(target);
    m_scroll->start();
}

// MARK: - Events

void SidePanel::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // Only the first showing turns off hidden sections; later ones are covered by setHidden and
    // handleSettingsChange.
    if (m_appeared) return;
    m_appeared = true;
    resetHiddenSections();
}

// Gives the section under the pointer if this key press should toggle it. The press must be a
// plain D, not repeated, sent to a widget of the active window of this panel, with the pointer
// within that window, no modal dialog or popup open and no text field focused.
std::optional<QString> SidePanel::sectionToToggle(QObject* receiver, const QKeyEvent& event) const {
    constexpr Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (event.modifiers() & held) return std::nullopt;
    if (event.isAutoRepeat() || event.key() != Qt::Key_D) return std::nullopt;
    const auto& hovered = m_bypass.hoveredID;
    if (!hovered || !isBypassable(*hovered)) return std::nullopt;
    // Qt delivers a key press to the window object before the widget. The cast turns the first
    // away, so one press does not toggle twice.
    auto* widget = qobject_cast<QWidget*>(receiver);
    QWidget* panelWindow = window();
    if (!widget || widget->window() != panelWindow || QApplication::activeWindow() != panelWindow) return std::nullopt;
    const QPoint pointer = m_parts.cursorPosition ? m_parts.cursorPosition() : QCursor::pos();
    if (!panelWindow->frameGeometry().contains(pointer)) return std::nullopt;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return std::nullopt;
    if (isTextInput(QApplication::focusWidget())) return std::nullopt;
    return hovered;
}

// Sees the events of the whole application, and those of the stack a second time through its own
// filter. Answering true ends the delivery, so a drop on the stack is handled once, and a D press
// that toggled a section does not go on to other widgets.
bool SidePanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        if (const auto id = sectionToToggle(watched, static_cast<QKeyEvent&>(*event))) {
            toggleBypass(*id);
            return true;
        }
        return false;
    }
    if (watched != m_stack) return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        if (dragValid() && carriesSection(drag->mimeData())) drag->acceptProposedAction();
        else drag->ignore();
        return true;
    }
    case QEvent::DragMove:
        static_cast<QDragMoveEvent*>(event)->setDropAction(Qt::MoveAction);
        static_cast<QDragMoveEvent*>(event)->accept();
        return true;
    case QEvent::Drop:
        // A drop between rows has to end the drag as well, or the section would still count as
        // dragged and stay dimmed.
        dropped();
        static_cast<QDropEvent*>(event)->setDropAction(Qt::MoveAction);
        static_cast<QDropEvent*>(event)->accept();
        return true;
    case QEvent::LayoutRequest:
        // What the sections need may have changed: the column holding the panel hears it.
        updateGeometry();
        return false;
    default:
        return false;
    }
}

QSize SidePanel::minimumSizeHint() const {
    QSize hint = QScrollArea::minimumSizeHint();
    // As wide as the widest section needs, beside the scroll bar: nothing is cut at the right edge.
    const int bar = verticalScrollBar()->sizeHint().width();
    // The bar's width is counted even while it is hidden, so its appearance takes no room from the
    // sections: a stack needing 260, no frame and a bar of 14 give 274.
    hint.setWidth(std::max(hint.width(), m_stack->minimumSizeHint().width() + 2 * frameWidth() + bar));
    return hint;
}

} // namespace pluff
