/*
 * Shows one effect for editing: its icon, name and numbers on top, its filter steps in a list, and
 * the chosen step's settings beside them. The effect is the one source of truth: widgets write
 * into it, and its change signal brings refreshHeader and refreshSteps back to update the widgets.
 * List rows and steps are matched by step id, kept in the row's user data. While the list is
 * rebuilt, m_refreshing silences its signals, and m_shownStep remembers whose editor is open so
 * that it is not built again needlessly. The effect, by shared ownership, lives as long as the
 * inspector, but the model is held by reference and must outlive it.
 */
#include "Pluff/PackEditor/Widgets/EffectInspector.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/Filter.h"
#include "Pluff/Filters/OVFilterColorCube.h"
#include "Pluff/Filters/Widgets/ColorCubeEditor.h"
#include "Pluff/Filters/Widgets/FilterEditors.h"
#include "Pluff/Interface/Widgets/ImageDrop.h"
#include "Pluff/Interface/Widgets/Popovers.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/NativeControls.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/LookAssistant/EffectIcon.h"
#include "Pluff/LookAssistant/LookAssistant.h"
#include "Pluff/PackEditor/PackEditorModel.h"
#include "Pluff/PackEditor/Widgets/IntensityGraph.h"
#include "Pluff/PackEditor/Widgets/PackEditorViews.h"

#include <QBuffer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pluff {

namespace {

// Returned without a parent, like the other widget builders here; the layout it is added to takes
// ownership.
QWidget* heading(const QString& title) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* label = new QLabel(title);
    label->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(label);
    column->addWidget(packEditorDivider());
    column->addSpacing(0);
    return box;
}

// The same untranslated name serves for finding the button by object name and for screen readers.
QToolButton* symbolButton(const char* symbol, const QString& name) {
    auto* button = new QToolButton;
    button->setIcon(symbolIcon(symbol));
    button->setAutoRaise(true);
    button->setObjectName(name);
    button->setAccessibleName(name);
    return button;
}

// An image as PNG bytes (none when it cannot be converted).
std::optional<Bytes> pngBytes(const Image& image) {
    try {
        const QImage converted = toQImage(image);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        // Both a null conversion and a failed PNG write end as none, so a caller can leave the
        // existing icon alone.
        if (converted.isNull() || !converted.save(&buffer, "PNG")) return std::nullopt;
        return Bytes(data.begin(), data.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// MARK: Icon

EffectIconView::EffectIconView(std::shared_ptr<Effect> effect, QWidget* parent)
    : QWidget(parent), m_effect(std::move(effect)) {
    setObjectName(QStringLiteral("effectIcon"));
    setFixedSize(128, 128);
    m_drop = new ImageDrop(
        this,
        [this](const Image& image, const QByteArray&, const QString&) {
            // The icon is kept as the decoded image, stored as PNG; the dropped bytes are not.
            if (const auto png = pngBytes(image)) m_effect->setIcon(*png);
        },
        ImageDrop::Limits{maxDropFileBytes, true});
    // The drop handler above changes only the effect. The new icon reaches the screen through this
    // connection, as does one set by any other route.
    connect(m_effect.get(), &Effect::changed, this, &EffectIconView::refresh);
    refresh();
}

void EffectIconView::refresh() {
    const auto image = previewImage(m_effect->icon());
    // Without a usable image m_icon becomes null, which is what makes paintEvent draw the
    // placeholder.
    m_icon = image ? *image : QImage();
    update();
}

void EffectIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the one-pixel border on whole pixels: the 128-pixel square gives a
    // frame from 0.5 to 127.5, so the pen covers 0 to 1 and 127 to 128 without blurring.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!m_icon.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), m_icon);
    } else {
        // The placeholder: a dashed square with a question mark.
        QPen dashed(palette().color(QPalette::PlaceholderText), 2);
        // Dash lengths count in pen widths, so with the 2-pixel pen this is 6 pixels drawn and 4
        // left open.
        dashed.setDashPattern({3, 2});
        painter.setPen(dashed);
        painter.drawRoundedRect(frame.adjusted(24, 24, -24, -24), 8, 8);
        QFont font = painter.font();
        font.setPixelSize(44);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(frame, Qt::AlignCenter, QStringLiteral("?"));
    }
    // The border comes last so that it lies over the icon, which fills the whole square.
    painter.setPen(QPen(QColor(128, 128, 128), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
}

// MARK: Step editor

FilterStepEditor::FilterStepEditor(std::shared_ptr<Filter> step, const FilterTextureSource* textures,
                                   UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_step(std::move(step)) {
    // Shared ownership of the step matters here: the filter handed to the editor below belongs to
    // it, and this widget can outlast the step's removal from the effect until its delayed
    // deletion.
    setObjectName(QStringLiteral("stepEditor"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(heading(tr("Settings")));
    // A step whose kind is unknown has no filter. Its settings section then stays empty, but the
    // intensity graph is still offered.
    if (OVFilter* filter = m_step->filter()) column->addWidget(filterEditor(*filter, textures));
    column->addSpacing(40);
    column->addWidget(heading(tr("Intensity Graph")));
    m_graph = new IntensityGraph(m_step->intensityModel(), defaults);
    m_graph->setFixedHeight(350);
    column->addWidget(m_graph);
    column->addStretch();
}

// MARK: Inspector

class EffectInspector::TextureSource : public FilterTextureSource {
public:
    explicit TextureSource(PackEditorModel& model) : m_model(model) {}
    // The pack is looked up on each call and not stored, so an open editor gets the textures of
    // the current pack after setPack. Without a pack the result is null.
    std::shared_ptr<pluff::Textures> textures() const override {
        return m_model.pack() ? m_model.pack()->textures() : nullptr;
    }

private:
    PackEditorModel& m_model;
};

EffectInspector::EffectInspector(std::shared_ptr<Effect> effect, PackEditorModel& model, LookAssistant& assistant,
                                 UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_effect(std::move(effect)), m_model(model), m_assistant(&assistant), m_defaults(defaults),
      m_textures(std::make_unique<TextureSource>(model)) {
    setObjectName(QStringLiteral("effectInspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The two build calls create the fields, buttons and list that the connections below use, so
    // they have to come first.
    column->addWidget(buildHeader());
    column->addWidget(packEditorDivider());

    column->addWidget(buildSteps(), 1);


    // textEdited fires for typing but not for setText, so refreshHeader can write the field
    // without setting the name again.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_effect->setName(text.toStdString()); });
    connect(m_version, &IntField::valueEdited, this, [this](qint64 value) { m_effect->setVersion(value); });
    connect(m_build, &IntField::valueEdited, this, [this](qint64 value) { m_effect->setBuild(value); });
    connect(m_iconFromPreview, &QPushButton::clicked, this, &EffectInspector::iconFromPreview);
    connect(m_add, &QToolButton::clicked, this, &EffectInspector::showAddMenu);
    connect(m_remove, &QToolButton::clicked, this, &EffectInspector::removeSelectedStep);
    // Emptying and refilling the list changes its selection too. Without the guard the open editor
    // would be torn down in the middle of a rebuild and m_shownStep lost.
    connect(m_steps, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_refreshing) showSelectedStep();
    });
    // stepsMoved can end in clearing the list, so it waits for the next turn of the event loop,
    // when the view has finished handling the drop.
    connect(m_steps->model(), &QAbstractItemModel::rowsMoved, this, [this] {
        if (!m_refreshing) QTimer::singleShot(0, this, &EffectInspector::stepsMoved);
    });
    connect(m_effect.get(), &Effect::changed, this, [this] {
        refreshHeader();
        refreshSteps();
    });
    // The assistant's photos decide whether "Icon from Preview" is enabled, so the header follows
    // its changes as well as the effect's.
    connect(&assistant, &LookAssistant::changed, this, &EffectInspector::refreshHeader);
    // The first fill is done by hand, since no change signal has arrived yet. An effect with no
    // steps leaves the editor side empty.
    refreshHeader();
    refreshSteps();
}

// Defined here because the nested TextureSource is a complete type in this place, which deleting
// it requires.
EffectInspector::~EffectInspector() = default;

// The header: the icon with "Icon from Preview", the name, the version and the build.
QWidget* EffectInspector::buildHeader() {
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setSpacing(4);
    m_iconView = new EffectIconView(m_effect);
    iconColumn->addWidget(m_iconView, 0, Qt::AlignHCenter);
    m_iconFromPreview = new QPushButton(tr("Icon from Preview"));
    m_iconFromPreview->setObjectName(QStringLiteral("iconFromPreview"));
    QFont small = m_iconFromPreview->font();
    // Scales the platform's own font size and does not fix one: 13 points become 11.
    small.setPointSizeF(small.pointSizeF() * 11 / 13);
    m_iconFromPreview->setFont(small);
    iconColumn->addWidget(m_iconFromPreview, 0, Qt::AlignHCenter);
    headerRow->addLayout(iconColumn);

    auto* fields = new QVBoxLayout;
    // Labels with the fixed width are right-aligned in 100 pixels, so the Name and Version fields
    // start at the same x. Build sits further along its row and takes its natural width.
    auto fieldName = [](const QString& title, bool fixedWidth) {
        auto* label = new QLabel(title);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        if (fixedWidth) {
            label->setFixedWidth(100);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        return label;
    };
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(fieldName(tr("Name"), true));
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("effectName"));
    nameRow->addWidget(m_name, 1);
    fields->addLayout(nameRow);
    auto* numbersRow = new QHBoxLayout;
    numbersRow->setSpacing(20);
    auto* version = new QHBoxLayout;
    version->addWidget(fieldName(tr("Version"), true));
    m_version = new IntField(m_effect->version());
    m_version->setObjectName(QStringLiteral("effectVersion"));
    m_version->setFixedWidth(80);
    version->addWidget(m_version);
    numbersRow->addLayout(version);
    auto* build = new QHBoxLayout;
    build->addWidget(fieldName(tr("Build"), false));
    m_build = new IntField(m_effect->build());
    m_build->setObjectName(QStringLiteral("effectBuild"));
    m_build->setFixedWidth(80);
    build->addWidget(m_build);
    numbersRow->addLayout(build);
    numbersRow->addStretch();
    fields->addLayout(numbersRow);
    fields->addStretch();
    headerRow->addLayout(fields, 1);
    return header;
}

// The steps (with their add and remove bar) beside the selected step's editor.
QSplitter* EffectInspector::buildSteps() {
    // Children that cannot collapse keep the step list from being dragged shut; it stays at least
    // 200 pixels wide.
    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    auto* listSide = new QWidget;
    listSide->setObjectName(QStringLiteral("stepListSide"));
    listSide->setMinimumWidth(200);
    auto* listColumn = new QVBoxLayout(listSide);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_steps = new QListWidget;
    m_steps->setObjectName(QStringLiteral("steps"));
    m_steps->setSelectionMode(QAbstractItemView::SingleSelection);
    // Dragging reorders rows within this list. The effect learns of it through the model's
    // rowsMoved signal.
    m_steps->setDragDropMode(QAbstractItemView::InternalMove);
    m_steps->setDefaultDropAction(Qt::MoveAction);
    m_steps->setFrameShape(QFrame::NoFrame);
    listColumn->addWidget(m_steps, 1);
    listColumn->addWidget(packEditorDivider());
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(5, 5, 5, 5);
    m_add = symbolButton("plus", QStringLiteral("addStep"));
    m_add->setToolTip(tr("Add a filter step"));
    m_remove = symbolButton("minus", QStringLiteral("removeStep"));
    m_remove->setToolTip(tr("Remove the selected step"));
    bar->addWidget(m_add);
    bar->addWidget(m_remove);
    bar->addStretch();
    listColumn->addLayout(bar);
    split->addWidget(listSide);

    m_editorArea = new QScrollArea;
    m_editorArea->setWidgetResizable(true);
    m_editorArea->setFrameShape(QFrame::NoFrame);
    m_editorArea->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    split->addWidget(m_editorArea);
    // Extra width goes to the editor when the window grows, while the step list keeps its size.
    // The sizes on the next line are the starting split.
    split->setStretchFactor(1, 1);
    split->setSizes({220, 600});
    // The Delete key removes a step only while the step list (or its bar) has the focus.
    new QShortcut(QKeySequence(Qt::Key_Delete), listSide, this, &EffectInspector::removeSelectedStep,
                  Qt::WidgetWithChildrenShortcut);
    return split;
}

void EffectInspector::refreshHeader() {
    const QString name = QString::fromStdString(m_effect->name());
    // setText would move the cursor to the end. Typing in the middle of the name comes back here
    // through the effect's change signal, and the equal text leaves the cursor where it was.
    if (m_name->text() != name) m_name->setText(name);
    m_version->setValue(m_effect->version());
    m_build->setValue(m_effect->build());
    m_iconFromPreview->setEnabled(m_assistant && !m_assistant->photos().empty());
}

void EffectInspector::refreshSteps() {
    const auto& filters = m_effect->filters();
    // Compares ids in order. Dragging a slider also brings the effect's change signal here, and
    // then the ids agree and the rows stay untouched.
    bool same = int(filters.size()) == m_steps->count();
    for (int i = 0; same && i < m_steps->count(); ++i)
        same = m_steps->item(i)->data(Qt::UserRole).toString().toStdString() == filters[std::size_t(i)]->id();
    if (!same) {
        // m_shownStep, not the list's selection, says what to select again, because clear()
        // discards the selection.
        const std::string selected = m_shownStep;
        m_refreshing = true;
        m_steps->clear();
        for (const auto& step : filters) {
            // The name is a UTF-8 view with its own length and need not end in a zero byte, so the
            // size is passed along.
            const QString title = step->name() ? QString::fromUtf8(displayName(*step->name()).data(),
                                                                   qsizetype(displayName(*step->name()).size()))
                                               : tr("Unknown Filter");
            auto* item = new QListWidgetItem(title);
            item->setData(Qt::UserRole, QString::fromStdString(step->id()));
            item->setSizeHint(QSize(0, 20));
            // Leaving out the drop flag means a dragged row can land between rows but not on top
            // of one, which could overwrite it.
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
            m_steps->addItem(item);
            // The item has to be in the list before it can be selected, so this follows addItem.
            if (step->id() == selected) item->setSelected(true);
        }
        m_refreshing = false;
        // Called by hand because the selection signals were held back. If the shown step survived,
        // the ids match and its editor stays; if it was removed, the editor goes.
        showSelectedStep();
    }
    m_remove->setEnabled(selectedStep() != nullptr);
}

// Looks the step up in the effect by the selected row's id. The result is null with no selection,
// or when the effect no longer has a step with that id.
std::shared_ptr<Filter> EffectInspector::selectedStep() const {
    const auto items = m_steps->selectedItems();
    if (items.isEmpty()) return nullptr;
    const std::string id = items.front()->data(Qt::UserRole).toString().toStdString();
    for (const auto& step : m_effect->filters())
        if (step->id() == id) return step;
    return nullptr;
}

// Changes only the list; the selection signal then leads to showSelectedStep. A null step just
// clears the selection, and an id not in the list leaves nothing selected.
void EffectInspector::selectStep(const std::shared_ptr<Filter>& step) {
    m_steps->clearSelection();
    if (!step) return;
    for (int i = 0; i < m_steps->count(); ++i)
        if (m_steps->item(i)->data(Qt::UserRole).toString().toStdString() == step->id()) {
            m_steps->item(i)->setSelected(true);
            // Selecting does not move the keyboard position, so the current row is set too and the
            // arrow keys go on from this step.
            m_steps->setCurrentRow(i);
        }
}

void EffectInspector::showSelectedStep() {
    const auto step = selectedStep();
    m_remove->setEnabled(step != nullptr);
    const std::string id = step ? step->id() : std::string();
    // The second test tells "no step", which has an empty id, apart from a step whose editor has
    // yet to be made.
    if (id == m_shownStep && (m_stepEditor != nullptr) == (step != nullptr)) return;
    m_shownStep = id;
    m_stepEditor = step ? new FilterStepEditor(step, m_textures.get(), m_defaults) : nullptr;
    // The old editor is taken out first because setWidget would delete it at once. deleteLater
    // keeps it until control returns to the event loop, in case this call came from a signal of
    // one of its own controls.
    QWidget* old = m_editorArea->takeWidget();
    if (old) old->deleteLater();
    if (m_stepEditor) m_editorArea->setWidget(m_stepEditor);
}

void EffectInspector::stepsMoved() {
    // The list's new order becomes the effect's (the effect announces the change).
    std::vector<std::shared_ptr<Filter>> ordered;
    // Rows b, a, c over steps a, b, c collect as b, a, c. The Filter objects themselves are kept
    // and only their order changes.
    const auto& filters = m_effect->filters();
    for (int i = 0; i < m_steps->count(); ++i) {
        const std::string id = m_steps->item(i)->data(Qt::UserRole).toString().toStdString();
        for (const auto& step : filters)
            if (step->id() == id) ordered.push_back(step);
    }
    // A count that differs means rows and steps no longer match one to one, so the list is brought
    // back to the effect and no step is lost. An unchanged order needs no edit either.
    if (ordered.size() != filters.size() || ordered == filters) return refreshSteps();
    // The rows already stand in this order, so the refresh that follows finds equal ids and keeps
    // both the selection and the open editor.
    m_effect->setFilters(std::move(ordered));
}

void EffectInspector::insertStep(FilterName kind) {
    // The new step goes to the end. The list is rebuilt from the effect's change signal, and the
    // step selected before stays selected.
    m_effect->appendFilter(std::make_shared<Filter>(kind));
}

void EffectInspector::insertColorCubeFromFile() {
    QPointer<EffectInspector> self(this);
    // Waiting one turn of the event loop lets the add menu finish closing before the import
    // begins.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // The file is read into a separate filter first, so a cancelled or failed import leaves
        // the effect as it was.
        auto imported = std::make_shared<OVFilterColorCube>();
        // The callback shares ownership of `imported`, which was passed by reference and is read
        // again here. The inspector may have closed meanwhile, hence the guarded pointer.
        importColorCubeFile(self, *imported, [self, imported](bool took) {
            if (!took || !self) return;
            auto step = std::make_shared<Filter>(FilterName::OVFilterColorCube);
            if (auto* cube = dynamic_cast<OVFilterColorCube*>(step->filter())) {
                // Starts from the new step's own parameters and replaces just the title and the
                // cube, so the remaining settings keep their defaults.
                ColorCubeParams params = cube->params();
                params.title = imported->params().title;
                params.cube = imported->params().cube;
                cube->setParams(std::move(params));
            }
            // Appended once the cube is in place, so the effect's listeners never see the step
            // without it.
            self->m_effect->appendFilter(std::move(step));
        });
    });
}

void EffectInspector::removeSelectedStep() {
    const auto step = selectedStep();
    // The Delete shortcut gets here even when the button is disabled, so an empty selection has to
    // be handled.
    if (!step) return;
    // Clearing first closes the step's editor and empties m_shownStep, so the rebuild after the
    // removal does not look for the old step. The local shared pointer keeps the step alive
    // through removeFilter.
    m_steps->clearSelection();
    m_effect->removeFilter(*step);
}

void EffectInspector::iconFromPreview() {
    // The first photo is read below, so an empty list must stop here whatever state the button is
    // in.
    if (!m_assistant || m_assistant->photos().empty()) return;
    // When no icon can be made, the effect keeps the one it has.
    if (const auto png = makeEffectIcon(*m_effect, m_assistant->photos().front())) m_effect->setIcon(*png);
}

namespace {

// The kinds a step can be added as, under the headings of what they do; every insertable kind once.
std::vector<std::pair<QString, std::vector<FilterName>>> insertableGroups() {
    using F = FilterName;
    std::vector<std::pair<QString, std::vector<FilterName>>> groups{
        {QObject::tr("Colour"),
         {F::OVFilterExposureAdjust, F::OVFilterGammaAdjust, F::OVFilterWhitePointAdjust, F::OVFilterColorControls,
          F::OVFilterColorMatrix, F::OVFilterColorGrade, F::OVFilterColorCube, F::OVFilterBlownHighlighter}},
        {QObject::tr("Sharpness and Blur"), {F::OVFilterUnsharpMask, F::OVFilterBlur, F::OVFilterZoomBlur}},
        {QObject::tr("Overlays and Textures"),
         {F::OVFilterNoiseComposite, F::OVFilterBlurComposite, F::OVFilterScaleComposite, F::OVFilterTextureComposite,
          F::OVFilterColorComposite, F::OVFilterGradientComposite, F::OVFilterTextureTile, F::OVFilterTextureBorder}},
        {QObject::tr("Photo Effects"),
         {F::OVFilterEffectProcess, F::OVFilterEffectInstant, F::OVFilterEffectNoir, F::OVFilterStereoscopic}},
        {QObject::tr("Screen"),
         {F::OVFilterScreenRGBOffset, F::OVFilterScreenScanLines, F::OVFilterScreenCurvature, F::OVFilterScreenVignette}},
    };
    // A kind the table does not know yet still appears, at the end.
    std::vector<FilterName> rest;
    for (const FilterName kind : insertableCases()) {
        bool listed = false;
        // Looks through all the groups for this kind; one hit is enough to keep it out of the
        // rest.
        for (const auto& group : groups) listed |= std::find(group.second.begin(), group.second.end(), kind) != group.second.end();
        if (!listed) rest.push_back(kind);
    }
    // Added only when something is in it, so the menu shows no heading without kinds.
    if (!rest.empty()) groups.push_back({QObject::tr("Other"), rest});
    return groups;
}

} // namespace

void EffectInspector::showAddMenu() {
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("addStepMenu"));
    // A new menu is built for each opening, and closing it by a choice or by a click elsewhere
    // deletes it with all its children.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    popup->setMinimumSize(220, 420);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* kinds = new QListWidget;
    kinds->setObjectName(QStringLiteral("insertableKinds"));
    kinds->setFrameShape(QFrame::NoFrame);
    // The kinds under the headings of what they do, each heading an item that cannot be chosen.
    for (const auto& [heading, group] : insertableGroups()) {
        auto* title = new QListWidgetItem(heading);
        // Without flags the heading can be neither selected nor enabled. It also carries no user
        // data, which the click handler checks.
        title->setFlags(Qt::NoItemFlags);
        QFont bold = kinds->font();
        bold.setBold(true);
        title->setFont(bold);
        kinds->addItem(title);
        for (const FilterName kind : group) {
            const std::string_view name = displayName(kind);
            auto* item = new QListWidgetItem(QStringLiteral("   ") + QString::fromUtf8(name.data(), qsizetype(name.size())));
            // The kind travels as an int in the item's user data and is cast back to FilterName on
            // a click.
            item->setData(Qt::UserRole, int(kind));
            kinds->addItem(item);
        }
    }
    column->addWidget(kinds, 1);
    column->addWidget(packEditorDivider());
    auto* cube = new QPushButton(tr("Color Cube from .cube File…"));
    cube->setObjectName(QStringLiteral("colorCubeFromFile"));
    cube->setFlat(true);
    cube->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
    column->addWidget(cube);
    connect(kinds, &QListWidget::itemClicked, this, [this, popup](QListWidgetItem* item) {
        // An empty value would convert to 0 and be taken for the kind with that number.
        if (!item->data(Qt::UserRole).isValid()) return; // a heading
        // Deletion on close is put off to the event loop, so `item` can still be read on the next
        // line.
        popup->close();
        insertStep(FilterName(item->data(Qt::UserRole).toInt()));
    });
    connect(cube, &QPushButton::clicked, this, [this, popup] {
        popup->close();
        insertColorCubeFromFile();
    });
    showPopover(*popup, *m_add, PopoverAlignment::centred, 0);
    // Beside the sidebar, never over it: the menu starts no further left than the inspector.
    const int left = mapToGlobal(QPoint(0, 0)).x();
    // Runs after showPopover has placed the menu. With the inspector's left edge at 400 and the
    // menu at 350, the menu moves to 400 and its height on the screen stays the same.
    if (popup->x() < left) popup->move(left, popup->y());
}

} // namespace pluff
