/*
 * Declares the section with the sample photo, its intensity and the filter list, kept in step with
 * the model by refresh().
 */
#pragma once
// A view of the showcase window (ShowcaseViews.h lists them all).

#include "Pluff/Showcase/ShowcaseModel.h"
#include "Pluff/Showcase/Widgets/PhotoWell.h"
#include "Pluff/Showcase/Widgets/FilterListView.h"

#include <QLabel>
#include <QWidget>

class QCheckBox;
class QPushButton;
class QSlider;

namespace pluff {

class ShowcaseSectionView : public QWidget {
    Q_OBJECT
public:
    explicit ShowcaseSectionView(ShowcaseModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    // The handlers call it for as long as the view lives, so it must outlive the view.
    ShowcaseModel& model_;
    PhotoWell* well_ = nullptr;
    QLabel* photoName_ = nullptr;
    QSlider* intensity_ = nullptr;
    QLabel* percent_ = nullptr;
    // Holds the description controls and is hidden while no pack is selected.
    QWidget* describeRow_ = nullptr;
    QPushButton* generateAll_ = nullptr;
    QCheckBox* replace_ = nullptr;
    FilterListView* filters_ = nullptr;
};

} // namespace pluff
