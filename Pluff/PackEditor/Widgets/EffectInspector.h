#pragma once
// The page of one effect in the pack editor: at the top its icon (a drop target for an image file,
// and "Icon from Preview" on the look assistant's first reference photo), name, version and build;
// below, the list of its filter steps (added from the menu of insertable kinds or from a ".cube"
// file, removed with the minus button or the Delete key while the list has the focus, reordered by
// dragging) beside the editor of the selected step: its filter's parameters and its intensity
// graph. Every control writes straight into the shared effect and its steps. Main thread.

#include "Pluff/Filters/FilterName.h"
#include "Pluff/Filters/Widgets/FilterEditorControls.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSplitter;
class QToolButton;

namespace pluff {

class Effect;
class Filter;
class ImageDrop;
class IntField;
class IntensityGraph;
class LookAssistant;
class PackEditorModel;
class UserDefaults;

// The 128-point icon of an effect with its image drop; the placeholder without an icon.
class EffectIconView : public QWidget {
    Q_OBJECT
public:
    EffectIconView(std::shared_ptr<Effect> effect, QWidget* parent = nullptr);
    ImageDrop* drop() const { return m_drop; }
    bool showsPlaceholder() const { return m_icon.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    std::shared_ptr<Effect> m_effect;
    ImageDrop* m_drop;
    QImage m_icon;
};

// The selected step's editor: "Settings", the filter's parameter editor, "Intensity Graph" and
// the 350-point graph.
class FilterStepEditor : public QWidget {
    Q_OBJECT
public:
    FilterStepEditor(std::shared_ptr<Filter> step, const FilterTextureSource* textures, UserDefaults& defaults,
                     QWidget* parent = nullptr);
    IntensityGraph* graph() const { return m_graph; }

private:
    std::shared_ptr<Filter> m_step;
    IntensityGraph* m_graph;
};

class EffectInspector : public QWidget {
    Q_OBJECT
public:
    EffectInspector(std::shared_ptr<Effect> effect, PackEditorModel& model, LookAssistant& assistant,
                    UserDefaults& defaults, QWidget* parent = nullptr);
    ~EffectInspector() override;

    const std::shared_ptr<Effect>& effect() const { return m_effect; }
    QLineEdit* nameField() const { return m_name; }
    IntField* versionField() const { return m_version; }
    IntField* buildField() const { return m_build; }
    EffectIconView* iconView() const { return m_iconView; }
    QPushButton* iconFromPreviewButton() const { return m_iconFromPreview; }
    QListWidget* stepList() const { return m_steps; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* removeButton() const { return m_remove; }
    // The editor of the selected step; none without a selection.
    FilterStepEditor* stepEditor() const { return m_stepEditor; }

    std::shared_ptr<Filter> selectedStep() const;
    void selectStep(const std::shared_ptr<Filter>& step);
    // The add menu's choices: a new step of the kind at the end, not selected.
    void insertStep(FilterName kind);
    // "Color Cube from .cube File…": the "Import LUT" panel on the next turn of the event loop;
    // a table read adds a titled Color Cube step.
    void insertColorCubeFromFile();
    void removeSelectedStep();
    void iconFromPreview();

private:
    QWidget* buildHeader();
    QSplitter* buildSteps();
    class TextureSource;
    void refreshHeader();
    void refreshSteps();
    void stepsMoved();
    void showSelectedStep();
    void showAddMenu();

    std::shared_ptr<Effect> m_effect;
    PackEditorModel& m_model;
    QPointer<LookAssistant> m_assistant;
    UserDefaults& m_defaults;
    std::unique_ptr<TextureSource> m_textures;
    EffectIconView* m_iconView;
    QPushButton* m_iconFromPreview;
    QLineEdit* m_name;
    IntField* m_version;
    IntField* m_build;
    QListWidget* m_steps;
    QToolButton* m_add;
    QToolButton* m_remove;
    QScrollArea* m_editorArea;
    FilterStepEditor* m_stepEditor = nullptr;
    std::string m_shownStep;
    bool m_refreshing = false;
};

} // namespace pluff
