#pragma once
// The look assistant panel's pack generation section: the brief, up to two mood images, how many
// looks and where they go, the plan and build buttons, the status lines, and then either the plan
// editor (rebuilt from scratch for every new plan) or the list of the run's looks with their
// progress. Everything shown is the generator's state; every control calls one of its operations.
//
// Return starts a build only when the plan is ready and no text field has the focus, so Return
// after typing in a look's field never starts a paid run. Main thread.

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace pluff {

class LookAssistant;
class PackEditorModel;
class PackGenerator;
class StatusLines;
class UserDefaults;

class PackSection : public QWidget {
    Q_OBJECT
public:
    PackSection(LookAssistant& assistant, PackEditorModel& editor, UserDefaults& defaults, QWidget* parent = nullptr);

    QPlainTextEdit* briefField() const { return m_brief; }
    QSpinBox* lookCountStepper() const { return m_lookCount; }
    QComboBox* targetPicker() const { return m_target; }
    QPushButton* addMoodButton() const { return m_addMood; }
    QPushButton* planButton() const { return m_planButton; }
    QPushButton* buildButton() const { return m_buildButton; }
    QPushButton* cancelAllButton() const { return m_cancelAll; }
    QPushButton* removeGeneratedButton() const { return m_removeGenerated; }
    StatusLines* statusLines() const { return m_lines; }
    // The plan editor or the list of looks (none while neither shows).
    QWidget* planEditor() const { return m_planEditor; }
    QWidget* lookList() const { return m_lookList; }

    // Mood images are chosen in an open panel unless a test gives them.
    std::function<void(std::function<void(std::vector<std::filesystem::path>)>)> chooseMoodImages;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildOptions();
    QHBoxLayout* buildButtons();
    void refresh();
    void rebuildMoodImages();
    void rebuildBottom();
    QWidget* makePlanEditor();
    QWidget* makeLookList();
    void storeToggle(const char* key, bool on);
    void plan();
    void build();

    QPointer<LookAssistant> m_assistant;
    QPointer<PackEditorModel> m_editor;
    PackGenerator& m_generator;
    UserDefaults& m_defaults;

    QPlainTextEdit* m_brief = nullptr;
    QWidget* m_moodRow = nullptr;
    QPushButton* m_addMood = nullptr;
    QWidget* m_options = nullptr;
    QSpinBox* m_lookCount = nullptr;
    QComboBox* m_target = nullptr;
    QCheckBox* m_sonnet = nullptr;
    QCheckBox* m_consistency = nullptr;
    QCheckBox* m_review = nullptr;
    QPushButton* m_planButton = nullptr;
    QPushButton* m_buildButton = nullptr;
    QPushButton* m_cancelAll = nullptr;
    QPushButton* m_removeGenerated = nullptr;
    StatusLines* m_lines = nullptr;
    QVBoxLayout* m_bottom = nullptr;
    QWidget* m_planEditor = nullptr;
    QWidget* m_lookList = nullptr;
    std::string m_bottomKey; // what the bottom shows now
    std::string m_moodKey;
};

} // namespace pluff
