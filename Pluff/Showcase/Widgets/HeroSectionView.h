/*
 * Declares the hero section, which shows a card for each selected pack and edits its hero photo,
 * filter and intensity in the model.
 */
#pragma once
// A view of the showcase window (ShowcaseViews.h lists them all).

#include "Pluff/Showcase/ShowcaseModel.h"
#include "Pluff/Showcase/Widgets/FilterThumbnail.h"
#include "Pluff/Showcase/Widgets/MiddleTruncatedLabel.h"
#include "Pluff/Showcase/Widgets/PackCards.h"
#include "Pluff/Showcase/Widgets/PhotoWell.h"

#include <QLabel>
#include <QWidget>

#include <memory>

class QComboBox;
class QLineEdit;
class QSlider;

namespace pluff {

class HeroSectionView : public QWidget {
    Q_OBJECT
public:
    explicit HeroSectionView(ShowcaseModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    // Pointers to the controls of one card. Qt's parent widgets own them, so they are valid only
    // as long as that card exists.
    struct Card {
        PhotoWell* well = nullptr;
        MiddleTruncatedLabel* photoName = nullptr;
        QComboBox* filter = nullptr;
        QSlider* intensity = nullptr;
        QLabel* percent = nullptr;
        FilterThumbnail* thumbnail = nullptr;
    };
    QWidget* makeCard(const std::shared_ptr<PluffPack>& pack, Card& widgets);
    ShowcaseModel& model_;
    QLineEdit* width_ = nullptr;
    // A pointer because PackCards needs the section's layout, which is created in the
    // constructor's body.
    std::unique_ptr<PackCards<Card>> cards_;
};

} // namespace pluff
