/*
 * Builds the section where the selected packs get their product path, price, tagline and
 * description. The controls above the cards act on the selected packs together, and each card
 * edits one pack. Edits go to the model through handlers connected in `makeCard`. `refresh` reads
 * the model back, rebuilds the notices, lets PackCards create or keep the cards and then fills
 * them, leaving a field that is being edited alone and blocking signals where a change made by
 * code would otherwise count as an edit.
 */
#include "Pluff/Showcase/Widgets/PacksSectionView.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace pluff {

namespace fs = std::filesystem;
using namespace showcaseparts;

PacksSectionView::PacksSectionView(ShowcaseModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* layout = column(this);
    header_ = new QWidget;
    QHBoxLayout* header = row(header_);
    generateAll_ = new QPushButton(tr("Generate All"));
    generateAll_->setObjectName(QStringLiteral("generateAllPacks"));
    generateAll_->setToolTip(tr("Writes descriptions for the selected packs that have none or an out-of-date one. Edited descriptions are kept."));
    replace_ = new QCheckBox(tr("Replace existing"));
    replace_->setToolTip(tr("Also rewrites descriptions that are up to date. Edited descriptions are still kept."));
    header->addWidget(generateAll_);
    header->addWidget(replace_);
    header->addStretch();
    layout->addWidget(header_);
    connect(generateAll_, &QPushButton::clicked, this, [this] { model_.describeSelectedPacks(); });
    connect(replace_, &QCheckBox::toggled, this, [this](bool on) { model_.setReplacesDescriptions(on); });
    notices_ = column(nullptr, 4);
    layout->addLayout(notices_);
    cards_ = std::make_unique<PackCards<Card>>(*layout);
    layout->addStretch();
}

QWidget* PacksSectionView::makeCard(const std::shared_ptr<PluffPack>& pack, Card& w) {
    const std::string id = pack->id();
    const auto [card, cardColumn] = packCard("packCard-" + id, 8);
    QVBoxLayout* layout = cardColumn;
    QHBoxLayout* title = row();
    title->addWidget(nameLabel(pack->name(), true));
    if (!pack->subTitle().empty()) title->addWidget(caption(shownName(qt(pack->subTitle()))));
    title->addStretch();
    w.count = caption();
    w.count->setObjectName(qt("filterCount-" + id));
    title->addWidget(w.count);
    layout->addLayout(title);

    // Adds a labelled line to the card and stores the new edit through the reference, so `w.path`
    // and its like are set once the call returns. The line is returned so that more can be put
    // after the field, as the price does with its currency and "Free" box.
    const auto field = [&](const QString& label, QLineEdit*& edit, const QString& name) {
        QHBoxLayout* line = row();
        line->addWidget(new QLabel(label));
        edit = new QLineEdit;
        edit->setObjectName(name);
        line->addWidget(edit, 1);
        layout->addLayout(line);
        return line;
    };
    field(tr("Product path"), w.path, qt("productPath-" + id));
    w.path->setPlaceholderText(QStringLiteral("analog-filter-pack"));
    w.path->setToolTip(tr("The pack's product path at the online store: the last part of its product page's address, "
                          "such as analog-filter-pack. If you paste a web address, only its last part is kept."));
    w.pathError = redCaption();
    w.pathError->setObjectName(qt("pathError-" + id));
    w.pathError->setText(tr("Use lowercase letters, numbers and hyphens."));
    layout->addWidget(w.pathError);
    QHBoxLayout* price = field(tr("Price"), w.price, qt("price-" + id));
    w.price->setFixedWidth(80);
    price->addWidget(caption(QStringLiteral("USD")));
    w.free = new QCheckBox(tr("Free"));
    w.free->setObjectName(qt("free-" + id));
    price->addWidget(w.free);
    price->addStretch(1);
    w.priceError = redCaption();
    w.priceError->setObjectName(qt("priceError-" + id));
    w.priceError->setText(tr("Enter a price like 12 or 12.00."));
    layout->addWidget(w.priceError);
    field(tr("Tagline"), w.tagline, qt("tagline-" + id));
    QHBoxLayout* descriptionHeader = row();
    descriptionHeader->addWidget(new QLabel(tr("Description")));
    w.words = caption();
    w.words->setObjectName(qt("words-" + id));
    descriptionHeader->addWidget(w.words);
    descriptionHeader->addStretch();
    // Creates the description editor and its buttons, so it has to come before the connections
    // below that use `w.copy`.
    w.copy = CopyEditor::add(descriptionHeader, layout, 84);
    w.copy.description->setObjectName(qt("packDescription-" + id));

    std::weak_ptr<PluffPack> weak = pack;
    // Wraps a handler so that it receives the pack by reference, followed by the signal's
    // arguments, and is skipped when the pack no longer exists. It captures by value because the
    // handlers outlive this function.
    const auto with = [weak](auto act) {
        return [weak, act](auto... args) {
            if (auto p = weak.lock()) act(*p, args...);
        };
    };
    connect(w.path, &QLineEdit::textEdited, this, with([this, field = w.path](PluffPack& p, const QString& t) {
        model_.setProductPath(t.toStdString(), p);
        // A pasted address becomes its last part at once, also while the field has the focus.
        const QString stored = qt(model_.packInfo(p).productPath.value_or(""));
        // Sets the field directly, as `refresh` leaves a field alone while it is being edited.
        // setText does not emit textEdited, so this handler is not entered again; the refresh then
        // brings the path error in line with the new text.
        if (stored != t) {
            field->setText(stored);
            refresh();
        }
    }));
    connect(w.price, &QLineEdit::textEdited, this, with([this](PluffPack& p, const QString& t) { model_.setPriceText(t.toStdString(), p); }));
    connect(w.free, &QCheckBox::toggled, this, with([this](PluffPack& p, bool on) { model_.setFree(on, p); }));
    connect(w.tagline, &QLineEdit::textEdited, this, with([this](PluffPack& p, const QString& t) { model_.setTagline(t.toStdString(), p); }));
    // QPlainTextEdit has no signal for user edits alone: textChanged fires for changes made by
    // code as well, so `refresh` must block it when it fills the editor.
    connect(w.copy.description, &QPlainTextEdit::textChanged, this, [this, weak, editor = w.copy.description] {
        if (auto p = weak.lock()) model_.setPackDescription(editor->toPlainText().toStdString(), *p);
    });
    connect(w.copy.regenerate, &QPushButton::clicked, this, [this, weak] {
        if (auto p = weak.lock()) model_.describePack(*p);
    });
    return card;
}

void PacksSectionView::refresh() {
    const auto packs = model_.selectedPacks();
    header_->setVisible(!packs.empty());
    generateAll_->setEnabled(!model_.isExporting());
    {
        // setChecked emits `toggled` when the state changes, which would send the model's own
        // value back to it.
        QSignalBlocker block(replace_);
        replace_->setChecked(model_.replacesDescriptions());
    }
    // Notices are remade at each refresh, unlike the cards, since they hold no input that could be
    // lost.
    clear(notices_);
    for (const auto& notice : model_.projectNotices()) {
        QLabel* label = colouredCaption(qt(notice), "#c2670f");
        notices_->addWidget(label);
    }
    // Fills the Card entries that the loop below looks up by pack id, so it has to come first.
    cards_->show(packs, [this](const auto& pack, Card& w) { return makeCard(pack, w); });
    for (const auto& pack : packs) {
        Card& w = (*cards_)[pack->id()];
        const ShowcasePackInfo info = model_.packInfo(*pack);
        std::size_t filters = 0;
        // The comparison adds 1 or 0, so only entries of type `effect` count: 12 entries with 3 of
        // another type give 9.
        for (const auto& effect : pack->effects()) filters += effect->type() == EffectType::effect;
        w.count->setText(countText(filters, "filter"));
        setTextUnlessEditing(w.path, qt(info.productPath.value_or("")));
        // The check uses the text in the field, not the stored path, because the two can differ
        // while the user types. The message thus fits what is on screen.
        const std::string shownPath = w.path->text().toStdString();
        // An empty path shows no error; it counts as not filled in yet.
        w.pathError->setVisible(!shownPath.empty() && !ShowcasePackInfo::isValidProductPath(shownPath));
        setTextUnlessEditing(w.price, qt(info.priceText));
        w.price->setEnabled(!info.isFree);
        {
            QSignalBlocker block(w.free);
            w.free->setChecked(info.isFree);
        }
        // The message needs all three: the pack is not free, some text was entered, and that text
        // gives no price. Ticking "Free" hides it even if the bad text remains.
        w.priceError->setVisible(!info.isFree && !info.priceText.empty() && !info.price());
        setTextUnlessEditing(w.tagline, qt(info.tagline));
        {
            QSignalBlocker block(w.copy.description);
            setTextUnlessEditing(w.copy.description, qt(info.description));
        }
        // Counted from the editor, so the number matches the visible text even when the line above
        // left it untouched.
        w.words->setText(QString::number(wordCount(w.copy.description->toPlainText())) + tr(" words"));
        auto error = model_.packDescriptionErrors().find(pack->id());
        // The error is passed as a pointer into the model's map, or null when this pack has none.
        w.copy.show(info.descriptionEdited, model_.describingPacks().contains(pack->id()), true,
                    error != model_.packDescriptionErrors().end() ? &error->second : nullptr);
    }
}

} // namespace pluff
