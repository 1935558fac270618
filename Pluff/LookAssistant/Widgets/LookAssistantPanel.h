#pragma once
// The look assistant panel beside the pack editor's General page (for the pack as a whole) and its
// effect pages (with that effect): the key, the request options, the Effect/Pack switch, the
// single-look commands with their status lines or the pack generation section, and the reference
// photos with their before and after renders.
//
// - The panel keeps no working state: it shows the assistant's and the generator's published
//   state and the stored options ("PackEditorAI.*", shared by every editor window), which each
//   control writes the moment it changes and each command reads at its click.
// - Open panels are window-modal over the editor window. Files dropped on the photos section are
//   added one path per call; the assistant keeps only images.
// - Requests with the reference photos go to the service whenever an assistant or generator
//   command runs; the key caption says so. Main thread.

#include <QPointer>
#include <QScrollArea>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace pluff {

class Effect;
class LookAssistant;
class PackEditorModel;
class PackSection;
class StatusLines;
class UserDefaults;

class LookAssistantPanel : public QScrollArea {
    Q_OBJECT
public:
    LookAssistantPanel(std::shared_ptr<Effect> effect, LookAssistant& assistant, PackEditorModel& editor,
                       UserDefaults& defaults, QWidget* parent = nullptr);

    // The open panels; tests give their answers instead.
    struct Panels {
        std::function<void(std::function<void(std::filesystem::path)>)> chooseFolder;
        std::function<void(std::function<void(std::vector<std::filesystem::path>)>)> addImages;
        std::function<void(std::function<void(std::filesystem::path)>)> chooseGradedReference;
    };
    Panels panels;

    QLineEdit* keyField() const { return m_keyField; }
    QPushButton* saveKeyButton() const { return m_saveKey; }
    QPushButton* removeKeyButton() const { return m_removeKey; }
    QLabel* keyLabel() const { return m_keyLabel; }
    QLabel* keyCaption() const { return m_keyCaption; }
    QComboBox* modelPicker() const { return m_model; }
    QComboBox* effortPicker() const { return m_effort; }
    QSpinBox* roundsStepper() const { return m_rounds; }
    QCheckBox* colourOnlyBox() const { return m_colourOnly; }
    QCheckBox* houseStyleBox() const { return m_houseStyle; }
    QCheckBox* heroPhotoBox() const { return m_heroPhoto; }
    QPushButton* effectSwitch() const { return m_effectMode; }
    QPushButton* packSwitch() const { return m_packMode; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    QPushButton* generateButton() const { return m_generate; }
    QPushButton* refineButton() const { return m_refine; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* undoButton() const { return m_undo; }
    QPushButton* pushButton() const { return m_push; }
    QPushButton* variantsButton() const { return m_variants; }
    QPushButton* matchButton() const { return m_match; }
    StatusLines* statusLines() const { return m_lines; }
    PackSection* packSection() const { return m_packSection; }
    QWidget* photosSection() const { return m_photos; }
    QLabel* photosHint() const { return m_photosHint; }
    QWidget* effectSection() const { return m_effectSection; }

    // What a drop of these files does: each path is added on its own.
    void dropFiles(const std::vector<std::filesystem::path>& files);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpPanels();
    void buildKeySection(QVBoxLayout& column);
    QVBoxLayout* buildOptions();
    void buildModeSwitch(QVBoxLayout& column);
    QWidget* buildEffectSection();
    QWidget* buildPhotosSection();
    void refresh();
    void rebuildPhotos();
    void rebuildVariants();
    void saveKey();
    void store(const char* key, const QVariant& value);

    std::shared_ptr<Effect> m_effect;
    QPointer<LookAssistant> m_assistant;
    QPointer<PackEditorModel> m_editor;
    UserDefaults& m_defaults;

    QWidget* m_keyWithKey = nullptr;
    QWidget* m_keyWithout = nullptr;
    QLineEdit* m_keyField = nullptr;
    QPushButton* m_saveKey = nullptr;
    QPushButton* m_removeKey = nullptr;
    QLabel* m_keyLabel = nullptr;
    QLabel* m_keyCaption = nullptr;
    QComboBox* m_model = nullptr;
    QComboBox* m_effort = nullptr;
    QButtonGroup* m_strength = nullptr;
    QSpinBox* m_rounds = nullptr;
    QCheckBox* m_colourOnly = nullptr;
    QCheckBox* m_houseStyle = nullptr;
    QCheckBox* m_heroPhoto = nullptr;
    QPushButton* m_effectMode = nullptr;
    QPushButton* m_packMode = nullptr;
    QWidget* m_effectSection = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QPushButton* m_generate = nullptr;
    QPushButton* m_refine = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_push = nullptr;
    QPushButton* m_variants = nullptr;
    QPushButton* m_match = nullptr;
    QWidget* m_variantList = nullptr;
    StatusLines* m_lines = nullptr;
    PackSection* m_packSection = nullptr;
    QFrame* m_photos = nullptr;
    QLabel* m_folderName = nullptr;
    QLabel* m_photosHint = nullptr;
    QVBoxLayout* m_photoRows = nullptr;
    std::string m_photosKey;
    std::string m_variantsKey;
    bool m_isTargeted = false;
};

} // namespace pluff
