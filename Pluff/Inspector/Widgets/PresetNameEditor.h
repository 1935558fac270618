#pragma once
// Asks for the name of a preset in a small dialog of its own: the title as its message, one
// field (260 × 24, "Preset name") and the buttons "Save" (the default) and "Cancel".
//
// - "Save" is enabled exactly while the name, trimmed of white space and line ends, is not empty.
// - From 33 user-perceived characters on (untrimmed) the dialog says "Now that's an impressive
//   title 😂", and stops saying it when the name is shortened.
// - "Save" hands the trimmed name to `onSave`; "Cancel" and closing the dialog never call it.
// - Each call makes a new dialog, shown from the next turn of the event loop with its text
//   selected: window-modal over the active window, or application-modal when none is active. The
//   dialog deletes itself when it closes.
//
// Main thread.

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pluff {

class PresetNameDialog : public QDialog {
    Q_OBJECT
public:
    PresetNameDialog(const QString& title, const QString& name, std::function<void(const QString&)> onSave,
                     QWidget* parent = nullptr);

    static constexpr const char* objectName = "pluff-preset-name-editor";
    static QString impressiveTitleText();

    QLineEdit* field() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* informativeLabel() const { return m_informative; }

private:
    void update();
    void finish();

    QLineEdit* m_field;
    QLabel* m_informative;
    QPushButton* m_save;
    QPushButton* m_cancel;
    std::function<void(const QString&)> m_onSave;
};

namespace PresetNameEditor {
// Returns the dialog, which is shown on the next turn of the event loop.
PresetNameDialog* present(const QString& title, const QString& name, std::function<void(const QString&)> onSave);
} // namespace PresetNameEditor

} // namespace pluff
