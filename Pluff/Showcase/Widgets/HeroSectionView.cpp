/*
 * Builds the hero section: an output width at the top, and one card per selected pack with a
 * photo, a filter, an intensity and a preview. `makeCard` creates a card's controls and connects
 * them to the model. `refresh` first lets PackCards create or keep the cards, then fills each one
 * from the model. Handlers hold their pack weakly and do nothing once it is gone.
 */
#include "Pluff/Showcase/Widgets/HeroSectionView.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"
#include "Pluff/Showcase/Widgets/ShowcaseWindow.h"

#include <QComboBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace pluff {

namespace fs = std::filesystem;
using namespace showcaseparts;

HeroSectionView::HeroSectionView(ShowcaseModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* layout = column(this);
    QHBoxLayout* header = row();
    header->addWidget(caption(tr("Each pack exports one before and one after, to its hero folder.")), 1);
    header->addWidget(new QLabel(tr("Width")));
    width_ = new QLineEdit;
    width_->setObjectName(QStringLiteral("heroWidth"));
    width_->setFixedWidth(70);
    width_->setValidator(new QIntValidator(1, 100000, width_));
    header->addWidget(width_);
    header->addWidget(caption(QStringLiteral("px")));
    layout->addLayout(header);
    // textEdited fires for typing but not for setText, so `refresh` can fill the field without
    // reaching this handler.
    connect(width_, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int width = text.toInt(&ok);
        // Text that is not yet a usable width, such as a field just emptied, leaves the model's
        // width as it was.
        if (!ok || width < 1) return;
        // The settings are set as a whole, so a copy is changed in this one value and the others
        // are passed back unaltered.
        ShowcaseOutputSettings output = model_.output();
        output.heroWidth = width;
        model_.setOutput(output);
    });
    cards_ = std::make_unique<PackCards<Card>>(*layout);
    layout->addStretch();
}

// Stores the controls that `refresh` updates in `w`, and returns the card for PackCards to place
// in its column.
QWidget* HeroSectionView::makeCard(const std::shared_ptr<PluffPack>& pack, Card& w) {
    const std::string id = pack->id();
    const auto [card, cardColumn] = packCard("heroCard-" + id, 10);
    QVBoxLayout* layout = cardColumn;
    layout->addWidget(nameLabel(pack->name(), true));
    // The handlers below live as long as the card's widgets. A shared_ptr in them would keep the
    // pack alive for that long.
    std::weak_ptr<PluffPack> weak = pack;
    QHBoxLayout* content = row(nullptr, 12);
    content->setAlignment(Qt::AlignTop);
    w.well = new PhotoWell([this, weak](const std::vector<fs::path>& files) {
        auto p = weak.lock();
        if (!p) return;
        // With several files dropped, each one that yields a photo is set in turn, and the others
        // are skipped.
        for (const auto& file : files)
            if (auto photo = ShowcasePhoto::fromFile(file)) model_.setHeroPhoto(photo, *p);
    });
    w.well->setObjectName(qt("heroWell-" + id));
    content->addWidget(w.well, 0, Qt::AlignTop);
    QVBoxLayout* side = column(nullptr, 8);
    QHBoxLayout* photoLine = row();
    w.photoName = new MiddleTruncatedLabel;
    w.photoName->setObjectName(qt("heroPhotoName-" + id));
    photoLine->addWidget(w.photoName, 1);
    auto* choose = new QPushButton(tr("Choose…"));
    choose->setObjectName(qt("heroChoose-" + id));
    photoLine->addWidget(choose);
    side->addLayout(photoLine);
    connect(choose, &QPushButton::clicked, this, [this, weak] {
        auto p = weak.lock();
        if (!p) return;
        presentImagePanel(this, tr("Choose a hero photo for ") + qt(p->name()), tr("Choose"), [this, weak](std::optional<QString> file) {
            // The answer comes through a callback, so the pack is locked anew here instead of
            // being held while the panel is open.
            auto p = weak.lock();
            if (file && p) model_.setHeroPhoto(ShowcasePhoto::fromFile(file->toStdString()), *p);
        });
    });
    w.filter = new QComboBox;
    w.filter->setObjectName(qt("heroFilter-" + id));
    w.filter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon); // long names never widen it
    w.filter->setMinimumContentsLength(24);
    side->addWidget(w.filter);
    // `activated` reports choices made by the user, not index changes made by code, so rebuilding
    // the list in `refresh` does not end up here.
    connect(w.filter, &QComboBox::activated, this, [this, weak, combo = w.filter](int index) {
        auto p = weak.lock();
        if (!p) return;
        const QString chosen = combo->itemData(index).toString();
        // The "Choose a filter" entry carries no id, so picking it clears the hero filter.
        model_.setHeroFilter(chosen.isEmpty() ? std::nullopt : std::optional(chosen.toStdString()), *p);
    });
    QHBoxLayout* intensity = row();
    intensity->addWidget(new QLabel(tr("Intensity")));
    w.intensity = new QSlider(Qt::Horizontal);
    // The slider counts thousandths, as QSlider holds integers: 250 stands for an intensity of
    // 0.25.
    w.intensity->setRange(0, 1000);
    intensity->addWidget(w.intensity, 1);
    w.percent = new QLabel;
    w.percent->setObjectName(qt("heroPercent-" + id));
    w.percent->setFixedWidth(44);
    w.percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    intensity->addWidget(w.percent);
    side->addLayout(intensity);
    connect(w.intensity, &QSlider::valueChanged, this, [this, weak](int value) {
        if (auto p = weak.lock()) model_.setHeroIntensity(value / 1000.0, *p);
    });
    content->addLayout(side, 1);
    w.thumbnail = new FilterThumbnail(120);
    content->addWidget(w.thumbnail, 0, Qt::AlignTop);
    layout->addLayout(content);
    return card;
}

void HeroSectionView::refresh() {
    setTextUnlessEditing(width_, QString::number(model_.output().heroWidth));
    const auto packs = model_.selectedPacks();
    // Has to run before the cards are looked up below: operator[] on an unknown id would create a
    // Card whose pointers are all null.
    cards_->show(packs, [this](const auto& pack, Card& w) { return makeCard(pack, w); });
    for (const auto& pack : packs) {
        Card& w = (*cards_)[pack->id()];
        const ShowcaseHero hero = model_.hero(*pack);
        auto preview = model_.heroPreviews().find(pack->id());
        const std::optional<Image> picture =
            preview != model_.heroPreviews().end() ? std::optional(preview->second) : std::nullopt;
        w.well->setPicture(picture);
        w.photoName->setText(hero.photo ? qt(hero.photo->name()) : tr("No photo chosen"));
        const auto refs = model_.filterRefs(*pack);
        {
            QSignalBlocker block(w.filter);
            w.filter->clear();
            w.filter->addItem(tr("Choose a filter"), QString());
            // Stays null if the stored filter id is not among the pack's filters. The list then
            // shows its first entry and the preview is hidden, while the model keeps the stored
            // id.
            std::shared_ptr<Effect> chosen;
            for (const auto& ref : refs) {
                w.filter->addItem(shownName(qt(ref.effect->name())), qt(ref.id()));
                if (hero.filterId && *hero.filterId == ref.id()) {
                    chosen = ref.effect;
                    // The entry just added is the last one. For the first filter the count is 2,
                    // as the prompt entry is already there, so index 1 is selected.
                    w.filter->setCurrentIndex(w.filter->count() - 1);
                }
            }
            if (!chosen) w.filter->setCurrentIndex(0);
            w.thumbnail->setVisible(chosen && picture);
            w.thumbnail->setContent(picture, hero.photo ? hero.photo->url.string() : std::string(), chosen);
        }
        {
            // Without the block, the rounded slider value would go back to the model: 0.3337 gives
            // 334 and would be stored as 0.334.
            QSignalBlocker block(w.intensity);
            w.intensity->setValue(int(std::lround(hero.intensity * 1000)));
        }
        w.percent->setText(percentText(hero.intensity));
    }
}

} // namespace pluff
