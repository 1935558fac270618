/*
 * Declares the panel that edits the export settings. The constructor runs the builders once to
 * create the controls, and refresh() then brings them in line with the model whenever it has
 * changed.
 */
#pragma once
// A view of the showcase window (ShowcaseViews.h lists them all).

#include "Pluff/Showcase/ShowcaseModel.h"
#include "Pluff/Showcase/Widgets/MiddleTruncatedLabel.h"

#include <QLabel>
#include <QWidget>

#include <map>

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QVBoxLayout;

namespace pluff {

class ShowcaseOutputView : public QWidget {
    Q_OBJECT
public:
    explicit ShowcaseOutputView(ShowcaseModel& model, QWidget* parent = nullptr);
    void refresh();
    // The slider's value as a stored quality: whole, halves away from zero.
    static int qualityFromSlider(double value);

private:
    // Each builder adds its controls to the end of `layout` and connects them to the model.
    void buildFolderRow(QVBoxLayout& layout);
    void buildFormatAndQuality(QVBoxLayout& layout);
    void buildSizes(QVBoxLayout& layout);
    void buildExistingFiles(QVBoxLayout& layout);
    void buildStages(QVBoxLayout& layout);
    // Held by reference and used by the handlers, so the model must outlive the view.
    ShowcaseModel& model_;
    QPushButton* folderButton_ = nullptr;
    MiddleTruncatedLabel* folder_ = nullptr;
    QPushButton* chooseFolder_ = nullptr;
    QComboBox* format_ = nullptr;
    QSlider* quality_ = nullptr;
    QLabel* qualityValue_ = nullptr;
    QLineEdit* longEdge_ = nullptr;
    QCheckBox* extra_ = nullptr;
    QLineEdit* extraSize_ = nullptr;
    QRadioButton* replace_ = nullptr;
    QRadioButton* skip_ = nullptr;
    // Keyed by the untranslated name, so lookups don't depend on the interface language.
    std::map<std::string, QCheckBox*> stages_;
    QLabel* keyNote_ = nullptr;
};

} // namespace pluff
