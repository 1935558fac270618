#pragma once
// The cards of the selected packs, as the packs and hero sections show them: one card per pack in
// the order of the selection, under the hint "Choose packs from the menu at the top right." that
// shows while none is selected. The cards stay while the same packs stay selected, so nothing
// being typed in them is lost; they are made anew when the selection changes. Main thread.

#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Showcase/Widgets/ShowcaseCardFrame.h"
#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pluff {

// A new card named `name` and the column inside its 12-point margins.
inline std::pair<CardFrame*, QVBoxLayout*> packCard(const std::string& name, int spacing) {
    auto* card = new CardFrame;
    card->setObjectName(QString::fromStdString(name));
    QVBoxLayout* layout = showcaseparts::column(card, spacing);
    layout->setContentsMargins(12, 12, 12, 12);
    return {card, layout};
}

// `Widgets` holds the controls of one card that a refresh fills in.
template <class Widgets>
class PackCards {
public:
    // Adds the hint and the cards' column to `layout`.
    explicit PackCards(QVBoxLayout& layout) {
        hint_ = showcaseparts::caption(QObject::tr("Choose packs from the menu at the top right."));
        layout.addWidget(hint_);
        cards_ = showcaseparts::column(nullptr, 14);
        layout.addLayout(cards_);
    }

    // Shows the cards of `packs`, made by `make(pack, widgets)` when the packs are not those of the
    // last call.
    template <class Make>
    void show(const std::vector<std::shared_ptr<PluffPack>>& packs, Make&& make) {
        hint_->setVisible(packs.empty());
        std::string structure;
        for (const auto& pack : packs) structure += pack->id() + "\n";
        if (structure == structure_) return;
        structure_ = structure;
        showcaseparts::clear(cards_);
        widgets_.clear();
        for (const auto& pack : packs) cards_->addWidget(make(pack, widgets_[pack->id()]));
    }

    Widgets& operator[](const std::string& packID) { return widgets_[packID]; }

private:
    QLabel* hint_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    std::string structure_;
    std::map<std::string, Widgets> widgets_;
};

} // namespace pluff
