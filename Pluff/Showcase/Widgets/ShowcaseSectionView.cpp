/*
 * Lets the user pick a sample photo and an intensity, start the writing of descriptions, and work
 * through the list of filters. Input goes to the model at once, whether it comes from a drop, the
 * image panel or a control. What is shown comes back through refresh(), which also refreshes the
 * filter list, so one call updates the whole section.
 */
#include "Pluff/Showcase/Widgets/ShowcaseSectionView.h"

#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"
#include "Pluff/Showcase/Widgets/ShowcaseWindow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace pluff {

namespace fs = std::filesystem;
using namespace showcaseparts;

ShowcaseSectionView::ShowcaseSectionView(ShowcaseModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* layout = column(this);
    layout->addWidget(headline(tr("Photo")));
    QHBoxLayout* photoRow = row(nullptr, 12);
    well_ = new PhotoWell([this](const std::vector<fs::path>& files) {
        // The files are tried in order and those that give no photo are skipped. With several
        // photos dropped, the last one is the last to reach the model.
        for (const auto& file : files)
            if (auto photo = ShowcasePhoto::fromFile(file)) model_.setShowcasePhoto(photo);
    });
    well_->setObjectName(QStringLiteral("photoWell"));
    photoRow->addWidget(well_);
    QVBoxLayout* side = column(nullptr, 6);
    photoName_ = nameLabel({});
    side->addWidget(photoName_);
    auto* choose = new QPushButton(tr("Choose…"));
    choose->setObjectName(QStringLiteral("choosePhoto"));
    side->addWidget(choose, 0, Qt::AlignLeft);
    side->addStretch();
    photoRow->addLayout(side);
    photoRow->addStretch();
    layout->addLayout(photoRow);
    connect(choose, &QPushButton::clicked, this, [this] {
        presentImagePanel(this, tr("Choose a photo"), tr("Choose"), [this](std::optional<QString> file) {
            // No file from the panel leaves the current photo as it is.
            if (file) model_.setShowcasePhoto(ShowcasePhoto::fromFile(file->toStdString()));
        });
    });

    QHBoxLayout* intensityRow = row();
    intensityRow->addWidget(new QLabel(tr("Intensity")));
    intensity_ = new QSlider(Qt::Horizontal);
    // Thousandths: 625 on the slider is an intensity of 0.625 in the model.
    intensity_->setRange(0, 1000);
    intensity_->setObjectName(QStringLiteral("intensity"));
    intensityRow->addWidget(intensity_, 1);
    percent_ = new QLabel;
    percent_->setObjectName(QStringLiteral("intensityPercent"));
    percent_->setFixedWidth(44);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    intensityRow->addWidget(percent_);
    layout->addLayout(intensityRow);
    connect(intensity_, &QSlider::valueChanged, this, [this](int value) { model_.setIntensity(value / 1000.0); });

    // A widget rather than a bare layout, so that refresh() can hide the buttons and their caption
    // together.
    describeRow_ = new QWidget;
    QVBoxLayout* describe = column(describeRow_, 6);
    QHBoxLayout* buttons = row();
    generateAll_ = new QPushButton(tr("Generate All Descriptions"));
    generateAll_->setObjectName(QStringLiteral("generateAll"));
    generateAll_->setToolTip(tr("Writes descriptions for the ticked filters that have none or an out-of-date one. Edited descriptions are kept."));
    replace_ = new QCheckBox(tr("Replace existing"));
    replace_->setToolTip(tr("Also rewrites descriptions that are up to date. Edited descriptions are still kept."));
    buttons->addWidget(generateAll_);
    buttons->addWidget(replace_);
    buttons->addStretch();
    describe->addLayout(buttons);
    describe->addWidget(caption(tr("Descriptions you edit or generate are saved to manifest.json when you export.")));
    layout->addWidget(describeRow_);
    connect(generateAll_, &QPushButton::clicked, this, [this] { model_.describeTickedFilters(); });
    connect(replace_, &QCheckBox::toggled, this, [this](bool on) { model_.setReplacesDescriptions(on); });

    filters_ = new FilterListView(model_, FilterListView::Kind::showcase);
    layout->addWidget(filters_);
    layout->addStretch();
}

void ShowcaseSectionView::refresh() {
    well_->setPicture(model_.previewImage());
    const auto& photo = model_.showcasePhoto();
    photoName_->setText(photo ? qt(photo->name()) : tr("No photo chosen"));
    {
        // Unblocked, the rounded position would be written back as an edit: an intensity of 0.3337
        // puts the slider at 334, and the model would end up with 0.334.
        QSignalBlocker block(intensity_);
        intensity_->setValue(int(std::lround(model_.intensity() * 1000)));
    }
    percent_->setText(percentText(model_.intensity()));
    // With no pack selected there are no filters to describe.
    describeRow_->setVisible(!model_.selectedPacks().empty());
    generateAll_->setEnabled(!model_.isExporting() && model_.canRenderShowcase());
    // Lasts to the end of the method, but silences just this box; the filter list's own signals
    // are unaffected.
    QSignalBlocker block(replace_);
    replace_->setChecked(model_.replacesDescriptions());
    filters_->refresh();
}

} // namespace pluff
