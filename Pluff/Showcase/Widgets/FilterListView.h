/*
 * Declares a widget that lists filters as rows of controls, for one of two uses fixed by the
 * `Kind` given at construction. Rows can be built late: the built ones are kept by key in a map,
 * apart from those still waiting.
 */
#pragma once
// A view of the showcase window (ShowcaseViews.h lists them all).

#include "Pluff/Showcase/ShowcaseModel.h"
#include "Pluff/Showcase/Widgets/FilterThumbnail.h"
#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <map>

#include <string>
#include <vector>

class QCheckBox;
class QScrollArea;
class QVBoxLayout;

namespace pluff {

class FilterListView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { showcase, gallery };
    FilterListView(ShowcaseModel& model, Kind kind, QWidget* parent = nullptr);
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleBuildingRowsInView();
    void buildRowsInView();
    QWidget* makeRow(const ShowcaseFilterRef& ref);
    void fillRow(QWidget* widget, const ShowcaseFilterRef& ref);
    void refreshRow(const ShowcaseFilterRef& ref); // a row that was built
    // Held by reference, so the model has to outlive this view.
    ShowcaseModel& model_;
    Kind kind_;
    QVBoxLayout* rows_ = nullptr;
    QLabel* hint_ = nullptr;
    std::string structure_;
    struct Row {
        QCheckBox* tick = nullptr;
        QLabel* tagline = nullptr;
        showcaseparts::CopyEditor copy;
        FilterThumbnail* thumbnail = nullptr;
    };
    std::map<std::string, Row> rowWidgets_; // the rows built so far
    // A QPointer turns null once its widget is deleted, so an entry can outlast its row without
    // dangling.
    std::vector<QPointer<QWidget>> lazyRows_; // rows not built yet
    QPointer<QScrollArea> watchedScrollArea_;
    bool buildScheduled_ = false;
};

} // namespace pluff
