/*
 * Declares the gallery section, which edits photos, filters and pairing through the shared model
 * and is brought up to date by `refresh`.
 */
#pragma once
// A view of the showcase window (ShowcaseViews.h lists them all).

#include "Pluff/Showcase/ShowcaseModel.h"
#include "Pluff/Showcase/Widgets/FilterListView.h"
#include "Pluff/Showcase/Widgets/ShowcaseCardFrame.h"

#include <QLabel>
#include <QWidget>

#include <string>

class QRadioButton;
class QSpinBox;
class QVBoxLayout;

namespace pluff {

class GallerySectionView : public QWidget {
    Q_OBJECT
public:
    explicit GallerySectionView(ShowcaseModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    ShowcaseModel& model_;
    CardFrame* box_ = nullptr;
    QVBoxLayout* photos_ = nullptr;
    // The paths and names of the photos last laid out; `refresh` compares against it to avoid
    // rebuilding unchanged lines.
    std::string structure_;
    QRadioButton* spread_ = nullptr;
    QRadioButton* every_ = nullptr;
    QSpinBox* perPhoto_ = nullptr;
    QLabel* summary_ = nullptr;
    FilterListView* filters_ = nullptr;
};

} // namespace pluff
