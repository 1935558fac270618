/*
 * Shows the filters of the selected packs as a ticked list, in a plain form for the gallery and a
 * fuller one with thumbnail and editable description for the showcase. refresh compares the
 * model's packs and filters with the last list built and replaces the rows only when they differ;
 * otherwise it updates the filled rows in place. New rows start as placeholders, and showing,
 * scrolling or resizing schedules a pass that fills those in view. Ticks and edits go straight to
 * the model, and signals are blocked while model values are written back into the widgets.
 */
#include "Pluff/Showcase/Widgets/FilterListView.h"

#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"
#include "Pluff/Showcase/Widgets/ShowcaseLazyRow.h"
#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/PluffPack.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>


namespace pluff {

namespace fs = std::filesystem;
using namespace showcaseparts;

FilterListView::FilterListView(ShowcaseModel& model, Kind kind, QWidget* parent) : QWidget(parent), model_(model), kind_(kind) {
    QVBoxLayout* layout = column(this, 10);
    QHBoxLayout* header = row();
    header->addWidget(headline(tr("Filters")));
    header->addStretch();
    auto* all = new QPushButton(tr("All"));
    const QString listName = kind == Kind::showcase ? QStringLiteral("showcase") : QStringLiteral("gallery");
    all->setObjectName(QStringLiteral("filtersAll-") + listName);
    auto* none = new QPushButton(tr("None"));
    none->setObjectName(QStringLiteral("filtersNone-") + listName);
    header->addWidget(all);
    header->addWidget(none);
    layout->addLayout(header);
    // Gathers the ids at click time, so it follows the packs selected then. The new set replaces
    // the old one, which drops ticks belonging to packs no longer selected.
    connect(all, &QPushButton::clicked, this, [this] {
        std::set<std::string> ids;
        for (const auto& pack : model_.selectedPacks())
            for (const auto& ref : model_.filterRefs(*pack)) ids.insert(ref.id());
        kind_ == Kind::showcase ? model_.setShowcaseFilters(ids) : model_.setGalleryFilters(ids);
    });
    connect(none, &QPushButton::clicked, this, [this] {
        kind_ == Kind::showcase ? model_.setShowcaseFilters({}) : model_.setGalleryFilters({});
    });
    hint_ = caption(tr("Choose packs from the menu at the top right."));
    layout->addWidget(hint_);
    rows_ = column(nullptr, kind_ == Kind::showcase ? 10 : 4);
    layout->addLayout(rows_);
}

// The lambda holds its own copy of ref, whose shared pointers keep the effect and pack alive until
// the row is filled. Filling must come before refreshRow, which uses the widgets that fillRow
// creates.
QWidget* FilterListView::makeRow(const ShowcaseFilterRef& ref) {
    // A placeholder of about a row's height until it first comes into view.
    auto* placeholder = new LazyRow(kind_ == Kind::showcase ? 82 : 22, [this, ref](QWidget* widget) {
        fillRow(widget, ref);
        refreshRow(ref);
    });
    placeholder->setObjectName(qt("filterRow-" + ref.id()));
    lazyRows_.push_back(placeholder);
    return placeholder;
}

void FilterListView::fillRow(QWidget* widget, const ShowcaseFilterRef& ref) {
    // Indexing creates the entry, and refresh takes its presence to mean that the row has been
    // filled.
    Row& r = rowWidgets_[ref.id()];
    const std::string id = ref.id();
    if (kind_ == Kind::gallery) {
        QHBoxLayout* layout = row(widget, 6);
        r.tick = new QCheckBox(qt(ref.effect->name()));
        // The effect's icon, when it has one, between the box and the name.
        if (QPixmap icon = effectIcon(*ref.effect, 22); !icon.isNull()) {
            r.tick->setIcon(QIcon(icon));
            r.tick->setIconSize(QSize(22, 22));
        }
        layout->addWidget(r.tick);
        layout->addStretch();
        connect(r.tick, &QCheckBox::toggled, this, [this, id](bool on) {
            // Works on a copy of the set and hands the whole set back, so the change goes through
            // the model's setter.
            auto ids = model_.galleryFilters();
            // The casts to void give both branches one type, since insert and erase return
            // different ones.
            on ? void(ids.insert(id)) : void(ids.erase(id));
            model_.setGalleryFilters(ids);
        });
        return;
    }
    QHBoxLayout* layout = row(widget, 10);
    layout->setAlignment(Qt::AlignTop);
    r.tick = new QCheckBox;
    r.tick->setAccessibleName(qt(ref.effect->name()));
    layout->addWidget(r.tick, 0, Qt::AlignTop);
    r.thumbnail = new FilterThumbnail(72);
    r.thumbnail->setObjectName(qt("thumbnail-" + id));
    layout->addWidget(r.thumbnail, 0, Qt::AlignTop);
    QVBoxLayout* text = column(nullptr, 4);
    QHBoxLayout* heading = row();
    QLabel* name = nameLabel(ref.effect->name());
    QFont font = name->font();
    font.setWeight(QFont::Medium);
    name->setFont(font);
    heading->addWidget(name);
    r.tagline = caption();
    r.tagline->setWordWrap(false);
    heading->addWidget(r.tagline);
    heading->addStretch();
    r.copy = CopyEditor::add(heading, text, 52);
    r.copy.edited->setObjectName(qt("edited-" + id));
    r.copy.description->setObjectName(qt("description-" + id));
    layout->addLayout(text, 1);
    connect(r.tick, &QCheckBox::toggled, this, [this, id](bool on) {
        auto ids = model_.showcaseFilters();
        on ? void(ids.insert(id)) : void(ids.erase(id));
        model_.setShowcaseFilters(ids);
    });
    // The handlers outlive this call, so they capture a copy instead of the reference parameter.
    const ShowcaseFilterRef copy = ref;
    connect(r.copy.regenerate, &QPushButton::clicked, this, [this, copy] { model_.describe(copy); });
    // This signal also fires when code sets the text, which is why refreshRow blocks the editor
    // before writing to it.
    connect(r.copy.description, &QPlainTextEdit::textChanged, this, [this, copy, editor = r.copy.description] {
        model_.setFilterDescription(copy, editor->toPlainText().toStdString());
    });
}

// Call only for a row that fillRow has filled: the lookup would otherwise create an entry with no
// widgets behind it.
void FilterListView::refreshRow(const ShowcaseFilterRef& ref) {
    Row& r = rowWidgets_[ref.id()];
    const std::string id = ref.id();
    const auto& ticked = kind_ == Kind::showcase ? model_.showcaseFilters() : model_.galleryFilters();
    // Without the block, setChecked would emit toggled and send the model's own state back to it
    // as if the user had clicked.
    QSignalBlocker block(r.tick);
    r.tick->setChecked(ticked.contains(id));
    // Gallery rows have only the tick box; the widgets used below are created for showcase rows
    // alone.
    if (kind_ == Kind::gallery) return;
    auto copy = model_.copies().find(id);
    const bool hasCopy = copy != model_.copies().end();
    r.tagline->setText(hasCopy ? qt(copy->second.tagline) : QString());
    r.tagline->setVisible(hasCopy && !copy->second.tagline.empty());
    auto error = model_.descriptionErrors().find(id);
    r.copy.show(hasCopy && copy->second.descriptionEdited, model_.regenerating().contains(id),
                model_.showcasePhoto().has_value(),
                error != model_.descriptionErrors().end() ? &error->second : nullptr);
    {
        QSignalBlocker blockEditor(r.copy.description);
        setTextUnlessEditing(r.copy.description, qt(model_.description(id)));
    }
    const auto& photo = model_.showcasePhoto();
    r.thumbnail->setContent(model_.previewImage(), photo ? photo->url.string() : std::string(), ref.effect);
}

void FilterListView::refresh() {
    const auto packs = model_.selectedPacks();
    hint_->setVisible(packs.empty());
    // A fingerprint of ids and names in order: pack "p1" named "Film" with filter "f1" named
    // "Warm" gives "p1:Film{f1=Warm,}". A rename or a new order therefore rebuilds the list, while
    // ticks and descriptions are left out, so typing does not replace the editor being typed in.
    std::string structure;
    std::vector<std::pair<std::shared_ptr<PluffPack>, std::vector<ShowcaseFilterRef>>> listed;
    for (const auto& pack : packs) {
        auto refs = model_.filterRefs(*pack);
        structure += pack->id() + ":" + pack->name() + "{";
        for (const auto& ref : refs) structure += ref.id() + "=" + ref.effect->name() + ",";
        structure += "}";
        listed.push_back({pack, std::move(refs)});
    }
    if (structure != structure_) {
        structure_ = structure;
        clear(rows_);
        // These entries refer to widgets of the old list, so they are emptied together with the
        // layout before new rows are added.
        rowWidgets_.clear();
        lazyRows_.clear();
        for (const auto& [pack, refs] : listed) {
            QLabel* name = nameLabel(pack->name());
            QFont font = name->font();
            font.setWeight(QFont::DemiBold);
            name->setFont(font);
            rows_->addWidget(name);
            for (const auto& ref : refs) rows_->addWidget(makeRow(ref));
        }
    }
    // Placeholders are skipped here, as they read the model's current state when they are filled.
    for (const auto& [pack, refs] : listed)
        for (const auto& ref : refs)
            if (rowWidgets_.contains(ref.id())) refreshRow(ref);
    scheduleBuildingRowsInView();
}

// The flag folds a burst of scroll and resize events into one pass, and with no placeholders left
// there is nothing to schedule.
void FilterListView::scheduleBuildingRowsInView() {
    // Once the layouts have placed the rows: never from inside a layout pass or a paint.
    if (buildScheduled_ || lazyRows_.empty()) return;
    buildScheduled_ = true;
    // A zero timer fires once control is back in the event loop; with this as its context, it does
    // not fire after the view is destroyed.
    QTimer::singleShot(0, this, &FilterListView::buildRowsInView);
}

void FilterListView::buildRowsInView() {
    // Reset before building, because filling a row can change its height and so move the scroll
    // range, and that must be able to schedule another pass.
    buildScheduled_ = false;
    for (const auto& row : lazyRows_)
        if (row) static_cast<LazyRow*>(row.data())->buildIfInView();
    // Drops rows that are filled or whose widget has been deleted, so later passes check only the
    // remaining placeholders.
    std::erase_if(lazyRows_, [](const QPointer<QWidget>& row) { return !row || static_cast<LazyRow*>(row.data())->isBuilt(); });
}

void FilterListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Rows come into view as the scroll area around the list scrolls or changes size.
    if (!watchedScrollArea_) {
        for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                watchedScrollArea_ = area;
                connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &FilterListView::scheduleBuildingRowsInView);
                // The range changes when the area or its content changes height, which can bring
                // rows into view without the scroll value moving.
                connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &FilterListView::scheduleBuildingRowsInView);
                break;
            }
        }
    }
    scheduleBuildingRowsInView();
}

void FilterListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleBuildingRowsInView();
}

} // namespace pluff
