/*
 * Shows the model's issues, progress and status above the export buttons, and passes button clicks
 * straight to the model. The bar keeps no export state of its own: refresh() reads it afresh from
 * the model and decides which buttons show. The constructor doesn't call refresh(), so it has to
 * be called once after construction and again after the model changes.
 */
#include "Pluff/Showcase/Widgets/ShowcaseExportBar.h"

#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QScrollArea>

#include <cmath>

namespace pluff {

namespace fs = std::filesystem;
using namespace showcaseparts;

ShowcaseExportBar::ShowcaseExportBar(ShowcaseModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* layout = column(this, 8);
    auto* scroll = new QScrollArea;
    scroll->setMaximumHeight(70);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    issues_ = caption();
    issues_->setObjectName(QStringLiteral("issues"));
    issues_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    issues_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(issues_);
    // Kept besides the label, because it is the scroll area that is hidden and sized; the label
    // inside may be taller.
    issuesArea_ = scroll;
    layout->addWidget(scroll);
    QHBoxLayout* bar = row();
    progress_ = new QProgressBar;
    // Thousandths of the export: a fraction of 0.375 becomes 375.
    progress_->setRange(0, 1000);
    progress_->setFixedWidth(160);
    progress_->setTextVisible(false);
    bar->addWidget(progress_);
    status_ = caption();
    status_->setObjectName(QStringLiteral("status"));
    bar->addWidget(status_, 1);
    show_ = new QPushButton(tr("Show in File Manager"));
    show_->setObjectName(QStringLiteral("showInFileManager"));
    bar->addWidget(show_);
    cancel_ = new QPushButton(tr("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    exportTo_ = new QPushButton(tr("Export To…"));
    exportTo_->setObjectName(QStringLiteral("exportTo"));
    exportTo_->setToolTip(tr("Choose a folder, then export there."));
    export_ = new QPushButton(tr("Export"));
    export_->setObjectName(QStringLiteral("export"));
    bar->addWidget(cancel_);
    bar->addWidget(exportTo_);
    bar->addWidget(export_);
    layout->addLayout(bar);
    connect(show_, &QPushButton::clicked, this, [this] { model_.revealLastExport(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancel(); });
    connect(exportTo_, &QPushButton::clicked, this, [this] { model_.exportToChosenFolder(); });
    connect(export_, &QPushButton::clicked, this, [this] { model_.exportShowcase(); });
}

void ShowcaseExportBar::refresh() {
    QStringList lines;
    for (const auto& issue : model_.issues()) lines << qt(issue);
    issues_->setText(lines.join(QLatin1Char('\n')));
    issuesArea_->setVisible(!lines.isEmpty());
    // New text can wrap to a different number of lines without the bar being resized, so the
    // height is worked out here as well as in resizeEvent().
    fitIssues();
    progress_->setVisible(model_.isExporting());
    progress_->setValue(int(std::lround(model_.fraction() * 1000)));
    status_->setText(qt(model_.status()));
    // A failed export in the error colour at full strength; otherwise the secondary caption.
    status_->setStyleSheet(model_.statusIsFailure() ? QStringLiteral("color: #d13b2e;") : QString());
    status_->setForegroundRole(model_.statusIsFailure() ? QPalette::WindowText : QPalette::PlaceholderText);
    // Enabled with either folder: an export already made, or a destination chosen but not yet
    // used.
    show_->setEnabled(model_.lastExportFolder() || model_.destination());
    // Cancel and the two export buttons swap places: while an export runs Cancel alone is visible,
    // otherwise just the other two.
    cancel_->setVisible(model_.isExporting());
    exportTo_->setVisible(!model_.isExporting());
    export_->setVisible(!model_.isExporting());
    exportTo_->setEnabled(model_.canExport());
    export_->setEnabled(model_.canExport());
}

void ShowcaseExportBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitIssues();
}

void ShowcaseExportBar::fitIssues() {
    // The width can be zero before the first layout; at least 1 is passed on.
    const int width = std::max(1, contentsRect().width());
    int height = issues_->heightForWidth(width);
    // A negative result means the label gives no height for a width, so its size hint is used.
    if (height < 0) height = issues_->sizeHint().height();
    // Text 34 high gets an area of 34; text 120 high gets 70 and scrolls.
    issuesArea_->setFixedHeight(std::clamp(height, 0, 70));
}

} // namespace pluff
