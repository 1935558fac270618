#pragma once
// The Variables settings pane: the custom variables in a table of names and values, add and delete
// buttons, the message of a rejected name under the table, and a confirmation that counts the
// presets using a variable before it is deleted. The store saves every change at once; there is
// no Save or Cancel.
//
// - A name commits when its field loses focus or on Return; the field then shows the name the
//   store holds (the trimmed new name, or the old one when the store refused it). An unchanged
//   commit clears the message.
// - A value is saved on every edit.
// - A rename rewrites the variable's tags in the settings in use and in the presets file, and the
//   model receives the rewritten presets, so its next save keeps the new tags.
// Main thread.

#include "Pluff/Params/CustomVariables.h"

#include <QPushButton>
#include <QWidget>

class QAction;
class QMenu;

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QMessageBox;
class QStandardItemModel;
class QTableView;
class QToolButton;

namespace pluff {

class Model;
class UserDefaults;

// The rename hook of the store the pane uses: rewrites the uses in `defaults`' settings in use
// (telling its listeners) and in the model's presets file, then hands the presets read back to
// the model.
CustomVariableStore::RewriteUses rewritingVariableUses(Model& model, UserDefaults& defaults);

// The table of variables with its buttons, problem line and delete confirmation.
class CustomVariablesEditor : public QWidget {
    Q_OBJECT
public:
    // `presets` gives the presets whose uses the delete confirmation counts.
    CustomVariablesEditor(CustomVariableStore& store, std::function<std::vector<Preset>()> presets,
                          QWidget* parent = nullptr);
    ~CustomVariablesEditor() override;

    // The delete confirmation's message for a variable that `presets` presets use.
    static QString deletionMessage(std::size_t presets);

    QTableView* table() const { return m_table; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* deleteButton() const { return m_delete; }
    // The problem line; hidden while there is no problem.
    QLabel* problemLabel() const { return m_problem; }
    QLineEdit* nameField(int row) const;
    QLineEdit* valueField(int row) const;
    std::optional<Uuid> selection() const;
    // The delete confirmation while it is shown.
    QMessageBox* deleteConfirmation() const { return m_confirmation; }

private:
    void reload();
    void select(const std::optional<Uuid>& id);
    void selectionShown();
    void add();
    void commitName(QLineEdit* field);
    void confirmDeletion();
    void setProblem(const QString& problem);
    bool eventFilter(QObject* watched, QEvent* event) override;

    CustomVariableStore& m_store;
    std::function<std::vector<Preset>()> m_presets;
    QTableView* m_table;
    QStandardItemModel* m_rows;
    QToolButton* m_add;
    QToolButton* m_delete;
    QLabel* m_problem;
    QMessageBox* m_confirmation = nullptr;
    std::vector<QLineEdit*> m_fields;
};

class AppSettingsVariables : public QWidget {
    Q_OBJECT
public:
    static constexpr int paneHeight = 380;

    // The store reads and writes `defaults`' settings; renames reach `model`'s presets.
    AppSettingsVariables(Model& model, UserDefaults& defaults, QWidget* parent = nullptr);
    ~AppSettingsVariables() override;

    CustomVariableStore& store() { return *m_store; }
    CustomVariablesEditor* editor() const { return m_editor; }
    QSize sizeHint() const override;

private:
    std::unique_ptr<CustomVariableStore> m_store;
    CustomVariablesEditor* m_editor;
};

} // namespace pluff
