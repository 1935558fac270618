#pragma once
// A view of the showcase window (ShowcaseViews.h lists them all).

#include "Pluff/Showcase/ShowcaseModel.h"

#include <QLabel>
#include <QWidget>

class QProgressBar;
class QPushButton;

namespace pluff {

class ShowcaseExportBar : public QWidget {
    Q_OBJECT
public:
    explicit ShowcaseExportBar(ShowcaseModel& model, QWidget* parent = nullptr);
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The issue list is as tall as its lines at the bar's width, at most 70 points; it scrolls
    // beyond that.
    void fitIssues();
    ShowcaseModel& model_;
    QWidget* issuesArea_ = nullptr;
    QLabel* issues_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* show_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* exportTo_ = nullptr;
    QPushButton* export_ = nullptr;
};

} // namespace pluff
