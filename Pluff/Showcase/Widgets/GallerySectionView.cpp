/*
 * Builds the gallery part of the showcase window: the photo list, the filter list, the choice of
 * pairing and the number of filters per photo. User actions go straight to the model through the
 * signal handlers set up in the constructor. `refresh` carries state the other way, from the model
 * into the controls, with signals blocked so that showing a value does not write it back. The
 * photo lines are rebuilt only when the list of photos has changed.
 */
#include "Pluff/Showcase/Widgets/GallerySectionView.h"

#include "Pluff/Showcase/Widgets/ShowcaseCardFrame.h"
#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace pluff {

namespace fs = std::filesystem;
using namespace showcaseparts;

GallerySectionView::GallerySectionView(ShowcaseModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* layout = column(this);
    QHBoxLayout* heading = row();
    heading->addWidget(headline(tr("Photos")));
    heading->addStretch();
    auto* add = new QPushButton(tr("Add…"));
    add->setObjectName(QStringLiteral("addGalleryPhotos"));
    heading->addWidget(add);
    layout->addLayout(heading);
    connect(add, &QPushButton::clicked, this, [this] {
        auto* dialog = new QFileDialog(window(), tr("Add photos"));
        // `open` returns at once, so the dialog has to delete itself when it closes.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        // Qt turns the last type, application/octet-stream, into an "All files" filter, so files
        // outside the listed image types can be picked too.
        dialog->setMimeTypeFilters({QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/webp"),
                                    QStringLiteral("image/heic"), QStringLiteral("image/avif"), QStringLiteral("image/tiff"),
                                    QStringLiteral("application/octet-stream")});
        // The chosen files go to the model in a single call, unlike dropped files, which are added
        // one by one below.
        connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
            std::vector<fs::path> paths;
            for (const QString& file : files) paths.push_back(file.toStdString());
            model_.addGalleryPhotos(paths);
        });
        dialog->open();
    });

    // The photo box is a drop target of its own: each file goes to the gallery alone.
    box_ = new CardFrame(0.12);
    box_->acceptFileDrops([this](const std::vector<fs::path>& files) {
        for (const auto& file : files) model_.addGalleryPhotos({file});
    });
    box_->setObjectName(QStringLiteral("galleryBox"));
    box_->setMinimumHeight(70);
    photos_ = column(box_, 4);
    photos_->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(box_);

    filters_ = new FilterListView(model_, FilterListView::Kind::gallery);
    layout->addWidget(filters_);

    QHBoxLayout* pairing = row();
    pairing->addWidget(new QLabel(tr("Pairing")));
    spread_ = new QRadioButton(tr("Spread"));
    every_ = new QRadioButton(tr("Every combination"));
    every_->setObjectName(QStringLiteral("pairingEvery"));
    auto* group = new QButtonGroup(this);
    group->addButton(spread_);
    group->addButton(every_);
    pairing->addWidget(spread_);
    pairing->addWidget(every_);
    pairing->addStretch();
    layout->addLayout(pairing);
    // Switching the pairing toggles both buttons, one off and one on. Acting on the "on" signal
    // alone gives the model one call per switch.
    connect(spread_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) model_.setPairing(ShowcasePairing::spread);
    });
    connect(every_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) model_.setPairing(ShowcasePairing::everyCombination);
    });

    perPhoto_ = new QSpinBox;
    perPhoto_->setObjectName(QStringLiteral("filtersPerPhoto"));
    perPhoto_->setRange(1, 20);
    layout->addWidget(perPhoto_, 0, Qt::AlignLeft);
    // valueChanged also fires when code sets the value, which is why `refresh` blocks this box's
    // signals first.
    connect(perPhoto_, &QSpinBox::valueChanged, this, [this](int value) { model_.setFiltersPerPhoto(value); });
    summary_ = caption();
    summary_->setObjectName(QStringLiteral("gallerySummary"));
    layout->addWidget(summary_);
    layout->addStretch();
}

void GallerySectionView::refresh() {
    std::string structure;
    // One line per photo with its path and name. Comparing this text with the last one shows
    // whether photos were added, removed, reordered or renamed.
    for (const auto& photo : model_.galleryPhotos()) structure += photo.url.string() + "|" + photo.name() + "\n";
    // The count check matters on the first refresh with an empty gallery: both texts are empty and
    // so equal, yet the "Drop photos here" hint still has to be added.
    if (structure != structure_ || photos_->count() == 0) {
        structure_ = structure;
        clear(photos_);
        if (model_.galleryPhotos().empty()) {
            QLabel* empty = caption(tr("Drop photos here"));
            empty->setAlignment(Qt::AlignCenter);
            photos_->addWidget(empty);
        }
        for (const auto& photo : model_.galleryPhotos()) {
            auto* line = new QWidget;
            QHBoxLayout* layout = row(line);
            layout->addWidget(new QLabel(qt(photo.name())));
            layout->addStretch();
            auto* remove = new QPushButton(QStringLiteral("✕"));
            remove->setFlat(true);
            remove->setAccessibleName(tr("Remove"));
            layout->addWidget(remove);
            // The url is copied into the handler, since `photo` refers to a list element that may
            // be gone by the time of the click.
            connect(remove, &QPushButton::clicked, this, [this, url = photo.url] { model_.removeGalleryPhoto(url); });
            photos_->addWidget(line);
        }
    }
    filters_->refresh();
    {
        QSignalBlocker a(spread_), b(every_);
        // In an exclusive group the checked button ignores setChecked(false). Going from spread to
        // every combination, this line does nothing, and checking `every_` then unchecks
        // `spread_`.
        spread_->setChecked(model_.pairing() == ShowcasePairing::spread);
        every_->setChecked(model_.pairing() == ShowcasePairing::everyCombination);
    }
    QSignalBlocker block(perPhoto_);
    // The box clamps to 1–20, so a model value of 25 would show as 20; with signals blocked the
    // model keeps its 25.
    perPhoto_->setValue(model_.filtersPerPhoto());
    perPhoto_->setSuffix(model_.filtersPerPhoto() == 1 ? tr(" filter per photo") : tr(" filters per photo"));
    // The number can be set only while the pairing is spread.
    perPhoto_->setVisible(model_.pairing() == ShowcasePairing::spread);
    summary_->setText(qt(model_.gallerySummary()));
}

} // namespace pluff
