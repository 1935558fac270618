#pragma once
// The filter showcase window: choose packs, photos and filters, edit copy and publishing
// information, set the output and export. One model for the window's life; every control shows
// what the model holds and changes it only through its members, refreshed on its `changed`.
//
// - Header: Open Project… / Save Project, the mode picker (Showcase, Gallery, Packs, Hero) and the
//   packs menu. Below, the section of the mode in a scroll area, then the output settings and the
//   export bar in every mode; the output settings scroll on their own when the window is too low
//   to show them whole.
// - Drops: a project file ("showcase-project.json") or a folder holding one opens it; photos
//   dropped on a section's photo area go there.
// - Return starts Export when no text field has the focus (so finishing a price or a path never
//   starts a long, paid export). Panels are window-modal.
// - Main thread.

#include "Pluff/Showcase/ShowcaseModel.h"

#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QPushButton;
class QVBoxLayout;

namespace pluff {

class UserDefaults;
class ShowcaseOutputView;
class ShowcaseExportBar;
class ShowcaseSectionView;
class GallerySectionView;
class PacksSectionView;
class HeroSectionView;

class ShowcaseWindow : public QWidget {
    Q_OBJECT
public:
    // The program's window: the shared settings and "Filter Showcase/pack-info.json" in the
    // application's support folder. Tests hand their own parts, settings and file.
    explicit ShowcaseWindow(ShowcaseModel::Parts parts = {}, UserDefaults* defaults = nullptr,
                            std::filesystem::path packInfoURL = {}, QWidget* parent = nullptr);
    ~ShowcaseWindow() override;

    ShowcaseModel& model() { return *model_; }
    // Hands a dropped or opened location to the model when it is a project file or a folder that
    // holds one; anything else is ignored. True when it was taken.
    bool openDroppedLocation(const std::filesystem::path& location);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildModePicker();
    void buildSections(QVBoxLayout& layout);
    void buildLowerPart(QVBoxLayout& layout);
    // The export folder panel, opened at `start`: the folder chosen, none when cancelled.
    std::optional<std::filesystem::path> askForDestination(const std::optional<std::filesystem::path>& start);
    void refresh();
    void chooseProject();
    void rebuildPacksMenu();

    std::unique_ptr<ShowcaseModel> model_;
    QPushButton* openButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    QToolButton* packsButton_ = nullptr;
    QStackedWidget* sections_ = nullptr;
    ShowcaseSectionView* showcase_ = nullptr;
    GallerySectionView* gallery_ = nullptr;
    PacksSectionView* packs_ = nullptr;
    HeroSectionView* hero_ = nullptr;
    QScrollArea* outputArea_ = nullptr;
    ShowcaseOutputView* output_ = nullptr;
    ShowcaseExportBar* exportBar_ = nullptr;
};

// Intensity as a whole percentage, halves away from zero ("13%" for 0.125).
QString percentText(double intensity);

} // namespace pluff
