/*
 * Shows the custom variables as a table of text fields and writes edits to a CustomVariableStore.
 * The store's order, the table's rows and the row number kept on each field must agree, so adding
 * and deleting both end in reload, which makes every field anew. A value is stored on each
 * keystroke; a name is committed on Return or when its field loses focus, because the store can
 * refuse it. The pane owns the store, which the editor uses by reference, so the editor is deleted
 * first.
 */
#include "Pluff/App/Widgets/AppSettingsVariables.h"

#include "Pluff/App/Widgets/AppSettings.h"
#include "Pluff/Interface/Widgets/SettingsControls.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace pluff {
namespace {

// Holds a field's row, which is also its index in the store's variables. It is valid until the
// next reload.
constexpr const char* rowProperty = "pluffVariableRow";
// Set on name fields only; on a value field the property is absent and reads as false.
constexpr const char* nameProperty = "pluffVariableName";

// Returns a pointer into the store's own list, so use it before the list changes. Null means the
// id is no longer there.
const CustomVariable* variable(const CustomVariableStore& store, const Uuid& id) {
    for (const CustomVariable& candidate : store.variables())
        if (candidate.id == id) return &candidate;
    return nullptr;
}

QToolButton* groupButton(const char* symbol, const QString& help, const QString& accessibleName) {
    auto* button = new QToolButton;
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(help);
    button->setAccessibleName(accessibleName);
    button->setAutoRaise(false);
    return button;
}

} // namespace

// The returned function keeps references to the model and the defaults, so both must outlive the
// store it is given to.
CustomVariableStore::RewriteUses rewritingVariableUses(Model& model, UserDefaults& defaults) {
    return [&model, &defaults](const std::string& from, const std::string& to) {
        QSettings& settings = *defaults.settings();
        // Taken before the rewrite, so that a change can be told by comparing afterwards.
        const QVariant inUse = settings.value(SettingsText::settingsKey);
        auto presets = Presets::rewriteVariableUses(from, to, settings, model.presetsFile());
        // The rewrite writes the settings in use past the defaults; their readers still hear of it.
        if (settings.value(SettingsText::settingsKey) != inUse) defaults.announce(SettingsText::settingsKey);
        // With no presets returned, the model keeps the ones it has.
        if (presets) model.setPresets(std::move(*presets));
    };
}

// MARK: - Editor

CustomVariablesEditor::CustomVariablesEditor(CustomVariableStore& store, std::function<std::vector<Preset>()> presets,
                                             QWidget* parent)
    : QWidget(parent), m_store(store), m_presets(std::move(presets)), m_table(new QTableView),
      m_rows(new QStandardItemModel(0, 2, this)),
      m_add(groupButton("plus", tr("Add a variable"), tr("Add Variable"))),
      m_delete(groupButton("minus", tr("Delete the selected variable"), tr("Delete Variable"))),
      m_problem(new QLabel) {
    m_rows->setHorizontalHeaderLabels({tr("Name"), tr("Value")});
    m_table->setModel(m_rows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The table's own editors stay off, since the text fields laid over the cells do the editing.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->setFrameShape(QFrame::StyledPanel);

    // The problem line: 11 points beside the panes' 13, red, two lines at most.
    m_problem->setWordWrap(true);
    QFont small = m_problem->font();
    small.setPointSizeF(small.pointSizeF() * 11 / 13);
    m_problem->setFont(small);
    QPalette red = m_problem->palette();
    red.setColor(QPalette::WindowText, QColor(0xE0, 0x2B, 0x27));
    m_problem->setPalette(red);
    m_problem->setMaximumHeight(QFontMetrics(small).lineSpacing() * 2);
    m_problem->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_problem->hide();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addLayout(buttons);
    row->addWidget(m_problem, 1, Qt::AlignVCenter);
    row->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_table, 1);
    layout->addLayout(row);

    connect(m_add, &QToolButton::clicked, this, &CustomVariablesEditor::add);
    connect(m_delete, &QToolButton::clicked, this, &CustomVariablesEditor::confirmDeletion);
    // Must come after setModel, which gives the table a new selection model; a connection to the
    // earlier one would hear nothing.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CustomVariablesEditor::selectionShown);
    // Fills the table and, by way of select, also sets the first state of the delete button.
    reload();
}

// The fields are child widgets that QWidget's destructor deletes later, when this class's members
// are already gone. A focus change at that point must not come back to eventFilter.
CustomVariablesEditor::~CustomVariablesEditor() {
    for (QLineEdit* field : m_fields) field->removeEventFilter(this);
}

QString CustomVariablesEditor::deletionMessage(std::size_t presets) {
    if (presets < 1) return tr("Its tags will be left empty.");
    if (presets == 1) return tr("Used by 1 preset. Its tags will be left empty.");
    return tr("Used by %1 presets. Its tags will be left empty.").arg(presets);
}

// Null for a row that doesn't exist, so callers check before use.
QLineEdit* CustomVariablesEditor::nameField(int row) const {
    return qobject_cast<QLineEdit*>(m_table->indexWidget(m_rows->index(row, 0)));
}

QLineEdit* CustomVariablesEditor::valueField(int row) const {
    return qobject_cast<QLineEdit*>(m_table->indexWidget(m_rows->index(row, 1)));
}

// Answers with an id because ids survive a reload, while row numbers may shift.
std::optional<Uuid> CustomVariablesEditor::selection() const {
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    const auto row = std::size_t(rows.front().row());
    // Between a change in the store and the reload that follows, the table still has its old rows,
    // and the selected one may lie past the end.
    if (row >= m_store.variables().size()) return std::nullopt;
    return m_store.variables()[row].id;
}

// One row per variable in stored order, each cell a plain text field.
void CustomVariablesEditor::reload() {
    const std::optional<Uuid> selected = selection();
    // The fields go with their rows; none may commit while it is taken down.
    for (QLineEdit* field : m_fields) {
        field->removeEventFilter(this);
        field->blockSignals(true);
    }
    m_fields.clear();
    m_rows->setRowCount(0);
    const auto& variables = m_store.variables();
    m_rows->setRowCount(int(variables.size()));
    for (int row = 0; row < int(variables.size()); ++row) {
        const CustomVariable& shown = variables[std::size_t(row)];
        auto* name = new QLineEdit(QString::fromStdString(shown.name));
        name->setPlaceholderText(tr("Name"));
        name->setProperty(nameProperty, true);
        auto* value = new QLineEdit(QString::fromStdString(shown.value));
        value->setPlaceholderText(tr("Value"));
        for (QLineEdit* field : {name, value}) {
            field->setFrame(false);
            // Clear, so the row's selection shows through.
            QPalette clear = field->palette();
            clear.setColor(QPalette::Base, Qt::transparent);
            field->setPalette(clear);
            field->setProperty(rowProperty, row);
            field->installEventFilter(this);
            m_fields.push_back(field);
        }
        // Copied, because shown refers into the store's list and the handler below runs long after
        // this loop. Unlike a row number, the id still names the right variable if the order
        // changes.
        const Uuid id = shown.id;
        connect(name, &QLineEdit::returnPressed, this, [this, name] { commitName(name); });
        // textEdited reports typing only, so filling a field from code writes nothing back to the
        // store.
        connect(value, &QLineEdit::textEdited, this,
                [this, id](const QString& text) { m_store.setValue(text.toStdString(), id); });
        m_table->setIndexWidget(m_rows->index(row, 0), name);
        m_table->setIndexWidget(m_rows->index(row, 1), value);
    }
    // The remembered id is looked up in the new rows; if its variable is gone, the selection ends
    // up empty.
    select(selected);
}

// Through the selection model alone: moving the table's current cell would hand the keyboard to
// that cell's field, away from the one being typed in.
void CustomVariablesEditor::select(const std::optional<Uuid>& id) {
    QItemSelectionModel& selection = *m_table->selectionModel();
    const auto& variables = m_store.variables();
    QModelIndex chosen;
    // Without an id the loop does not run and chosen stays invalid, which leads to the clearing
    // branch below.
    for (int row = 0; id && row < int(variables.size()); ++row)
        if (variables[std::size_t(row)].id == *id) chosen = m_rows->index(row, 0);
    if (chosen.isValid())
        selection.select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selection.clearSelection();
    // Called even when the selection did not change and so sent no signal: after a reload the
    // fields are new and still need their colours.
    selectionShown();
}

void CustomVariablesEditor::selectionShown() {
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // Rows start at 0, so -1 matches no field and all of them get the normal text colour.
    const int selectedRow = rows.isEmpty() ? -1 : rows.front().row();
    // The fields are clear; their text takes the selection's colour on the selected row.
    for (QLineEdit* field : m_fields) {
        const bool selected = field->property(rowProperty).toInt() == selectedRow;
        QPalette colours = field->palette();
        colours.setColor(QPalette::Text, m_table->palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        field->setPalette(colours);
    }
    m_delete->setEnabled(selection().has_value());
}

void CustomVariablesEditor::setProblem(const QString& problem) {
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
}

void CustomVariablesEditor::add() {
    setProblem({});
    // Kept as a copy, so the id can still be used after reload. The reload must come before
    // select, which can only choose a row that exists.
    const CustomVariable added = m_store.addVariable();
    reload();
    select(added.id);
    // The new name is selected in its field, so typing replaces it.
    const auto& variables = m_store.variables();
    for (int row = 0; row < int(variables.size()); ++row) {
        if (variables[std::size_t(row)].id != added.id) continue;
        if (QLineEdit* name = nameField(row)) {
            name->setFocus(Qt::OtherFocusReason);
            name->selectAll();
        }
    }
}

// Runs on Return and again when the field loses focus. A refused name is replaced by the stored
// one, so the next run finds draft and name equal and clears the message.
void CustomVariablesEditor::commitName(QLineEdit* field) {
    const int row = field->property(rowProperty).toInt();
    if (row < 0 || std::size_t(row) >= m_store.variables().size()) return;
    // A copy, not a reference, since renaming changes the list it comes from and the old name is
    // still needed below.
    const CustomVariable shown = m_store.variables()[std::size_t(row)];
    const std::string draft = field->text().toStdString();
    if (draft == shown.name) {
        setProblem({});
        return;
    }
    const auto problem = m_store.renameVariable(shown.id, draft);
    setProblem(problem ? CustomVariableStore::message(*problem) : QString());
    // Read back from the store, so the field shows the name that was kept: the new one after a
    // rename, the old one after a refusal.
    const CustomVariable* now = variable(m_store, shown.id);
    field->setText(QString::fromStdString(now ? now->name : shown.name));
}

void CustomVariablesEditor::confirmDeletion() {
    const std::optional<Uuid> id = selection();
    const CustomVariable* chosen = id ? variable(m_store, *id) : nullptr;
    // m_confirmation is set while a box is open, so a second click cannot open another.
    if (!chosen || m_confirmation) return;
    // The presets are fetched at this moment, so the count matches their present state. Without a
    // function to fetch them, the count is taken over an empty list.
    const std::size_t using_ = CustomVariableStore::presetsUsing(chosen->name, m_presets ? m_presets() : std::vector<Preset>{});
    m_confirmation = new QMessageBox(this);
    m_confirmation->setIcon(QMessageBox::Warning);
    m_confirmation->setText(tr("Delete “%1”?").arg(QString::fromStdString(chosen->name)));
    m_confirmation->setInformativeText(deletionMessage(using_));
    QPushButton* remove = m_confirmation->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    m_confirmation->addButton(QMessageBox::Cancel);
    // Return therefore cancels; deleting takes a deliberate choice of the other button.
    m_confirmation->setDefaultButton(QMessageBox::Cancel);
    // chosen points into the store's list, which may change while the box is open, so the handler
    // gets a copy of the id.
    const Uuid removing = chosen->id;
    // finished also comes when the box is dismissed with Escape, so the clicked button decides. It
    // has to be read before the pointer is cleared.
    connect(m_confirmation, &QMessageBox::finished, this, [this, remove, removing] {
        const bool confirmed = m_confirmation->clickedButton() == remove;
        m_confirmation->deleteLater();
        m_confirmation = nullptr;
        if (!confirmed) return;
        m_store.removeVariable(removing);
        // The table still has its old rows here. With A, B, C and B removed, row 1 now stands for
        // C, and reload would carry the selection over to C. Clearing it first leaves nothing
        // selected.
        m_table->clearSelection();
        reload();
    });
    m_confirmation->open();
}

// Watches the fields that reload registers. Gaining focus selects the field's row; losing it
// commits a name. Value fields need nothing on leaving, as their text is stored while typing.
bool CustomVariablesEditor::eventFilter(QObject* watched, QEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && event->type() == QEvent::FocusIn) {
        const int row = field->property(rowProperty).toInt();
        if (std::size_t(row) < m_store.variables().size()) {
            select(m_store.variables()[std::size_t(row)].id);
            // The table's current cell follows the field, so Tab goes on from here.
            const QModelIndex cell = m_rows->index(row, field->property(nameProperty).toBool() ? 0 : 1);
            // NoUpdate moves the current cell and leaves the row selection made above as it is.
            if (m_table->currentIndex() != cell)
                m_table->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
        }
    } else if (field && event->type() == QEvent::FocusOut && field->property(nameProperty).toBool()) {
        commitName(field);
    }
    // The event is passed on, not swallowed, so the field still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

// MARK: - Pane

AppSettingsVariables::AppSettingsVariables(Model& model, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent),
      m_store(std::make_unique<CustomVariableStore>(*defaults.settings(), rewritingVariableUses(model, defaults))),
      m_editor(new CustomVariablesEditor(*m_store, [&model] { return model.presets(); })) {
    auto* title = new QLabel(tr("Custom Variables"));
    QFont font = title->font();
    font.setWeight(QFont::Medium);
    title->setFont(font);
    QLabel* caption = settingsCaption(tr("Use variables in file and folder names, watermarks and metadata with the + "
                                         "button. They’re saved on this computer and shared by all presets."));
    caption->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(10);
    layout->addWidget(title);
    // The stretch of 1 gives spare height to the editor, while the title and caption keep theirs.
    layout->addWidget(m_editor, 1);
    layout->addWidget(caption);
}

// The editor goes first: its fields may still commit to the store as they lose focus.
AppSettingsVariables::~AppSettingsVariables() { delete m_editor; }

// The width follows the content, but the height is the fixed paneHeight, however many variables
// there are.
QSize AppSettingsVariables::sizeHint() const { return {QWidget::sizeHint().width(), paneHeight}; }

} // namespace pluff
