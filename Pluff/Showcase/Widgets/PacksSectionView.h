/*
 * Declares the packs section, which edits the store details and descriptions of the selected packs
 * and is brought up to date by `refresh`.
 */
#pragma once
// A view of the showcase window (ShowcaseViews.h lists them all).

#include "Pluff/Showcase/ShowcaseModel.h"
#include "Pluff/Showcase/Widgets/PackCards.h"

#include <QLabel>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace pluff {

class PacksSectionView : public QWidget {
    Q_OBJECT
public:
    explicit PacksSectionView(ShowcaseModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    // The controls of one card that `refresh` fills in. `makeCard` sets them, and they go with the
    // card when the selection changes.
    struct Card {
        QLabel* count = nullptr;
        QLineEdit* path = nullptr;
        QLabel* pathError = nullptr;
        QLineEdit* price = nullptr;
        QCheckBox* free = nullptr;
        QLabel* priceError = nullptr;
        QLineEdit* tagline = nullptr;
        QLabel* words = nullptr;
        showcaseparts::CopyEditor copy;
    };
    QWidget* makeCard(const std::shared_ptr<PluffPack>& pack, Card& widgets);
    ShowcaseModel& model_;
    QWidget* header_ = nullptr;
    QPushButton* generateAll_ = nullptr;
    QCheckBox* replace_ = nullptr;
    QVBoxLayout* notices_ = nullptr;
    // Created in the constructor's body, once the layout it adds to exists; the notices are placed
    // above it.
    std::unique_ptr<PackCards<Card>> cards_;
};

} // namespace pluff
