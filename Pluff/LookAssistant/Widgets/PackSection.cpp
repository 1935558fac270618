/*
 * Shows the pack generator's state as a form and sends the user's edits back to it. Edits to the
 * brief, the plan and the looks go straight to the generator, while the switches go to the stored
 * defaults. Change signals from the generator, the assistant and the defaults lead to refresh(),
 * which updates the fixed controls and then lets the mood row and the bottom area decide whether
 * to rebuild. The bottom area holds the plan editor until the generator has looks, then the list
 * of looks. Plan and build commands read the stored settings at the moment they are called.
 */
#include "Pluff/LookAssistant/Widgets/PackSection.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/LookAssistant/LookAssistant.h"
#include "Pluff/LookAssistant/PackGenerator.h"
#include "Pluff/LookAssistant/Widgets/ContactSheetRow.h"
#include "Pluff/LookAssistant/Widgets/LookAssistantSettings.h"
#include "Pluff/LookAssistant/Widgets/StatusLines.h"
#include "Pluff/Interface/Widgets/BusySpinner.h"
#include "Pluff/PackEditor/PackEditorModel.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace pluff {

namespace {

// A multi-line field that grows from `minLines` to `maxLines` lines with its text.
QPlainTextEdit* growingField(const QString& placeholder, int minLines, int maxLines) {
    // The returned field has no parent; the layout it is added to takes it over.
    auto* field = new QPlainTextEdit;
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setTabChangesFocus(true);
    const auto fit = [field, minLines, maxLines] {
        const int lineHeight = field->fontMetrics().lineSpacing();
        // A plain text document gives its height in lines, not pixels, so the value can be clamped
        // to the line limits directly.
        const int lines = std::clamp(int(field->document()->size().height()), minLines, maxLines);
        // Three lines at a line spacing of 16 and a document margin of 4 give 48 + 8 + 4 = 60
        // pixels.
        field->setFixedHeight(lines * lineHeight + 2 * int(field->document()->documentMargin()) + 4);
    };
    // Connected to the document with the field as context, so the height follows typed and
    // programmatic text alike and the connection ends with the field.
    QObject::connect(field->document(), &QTextDocument::contentsChanged, field, fit);
    fit();
    return field;
}

// Sets a field's text only when it differs, so the cursor of a field being typed in stays.
void showText(QPlainTextEdit* field, const std::string& text) {
    const QString value = QString::fromStdString(text);
    // setPlainText() emits textChanged, which for the brief writes the text back to the generator.
    // Once both sides agree this comparison ends the exchange.
    if (field->toPlainText() != value) field->setPlainText(value);
}

// `owner` supplies only the style for the icon. It does not become the parent, so the caller must
// place the button in a layout or set a parent.
QToolButton* iconButton(QStyle::StandardPixmap icon, const QString& help, QWidget* owner) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(owner->style()->standardIcon(icon));
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

QToolButton* textButton(const QString& glyph, const QString& help) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setText(glyph);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

// The fixed width lines up the names that follow different glyphs in the list of looks.
QLabel* symbolLabel(const QString& glyph, const QColor& colour) {
    auto* label = new QLabel(glyph);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setFixedWidth(18);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A planned look's card: a faint rounded background behind its fields.
class LookCard : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // The fill is the text colour at 8% opacity, so it stands out faintly from both light and dark
    // backgrounds.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

} // namespace

PackSection::PackSection(LookAssistant& assistant, PackEditorModel& editor, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_assistant(&assistant), m_editor(&editor), m_generator(assistant.packGenerator()),
      m_defaults(defaults) {
    setObjectName(QStringLiteral("packSection"));
    // The file panel sits behind a replaceable function. A cancelled panel never calls `done`, so
    // callers must not wait for an answer.
    chooseMoodImages = [this](std::function<void(std::vector<std::filesystem::path>)> done) {
        presentImagesPanel(this, tr("Add mood images"), tr("Add"), [done](std::optional<QStringList> chosen) {
            if (!chosen) return;
            std::vector<std::filesystem::path> paths;
            for (const QString& file : *chosen) paths.emplace_back(file.toStdString());
            done(paths);
        });
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_brief = growingField(tr("Brief: the pack's theme, mood and range"), 3, 10);
    // Replaces the long placeholder that growingField() set as the accessible name.
    m_brief->setAccessibleName(tr("Brief"));
    connect(m_brief, &QPlainTextEdit::textChanged, this,
            [this] { m_generator.setBrief(m_brief->toPlainText().toStdString()); });
    column->addWidget(m_brief);

    m_moodRow = new QWidget;
    auto* moodLayout = new QHBoxLayout(m_moodRow);
    moodLayout->setContentsMargins(0, 0, 0, 0);
    moodLayout->setSpacing(6);
    column->addWidget(m_moodRow);
    m_addMood = new QPushButton(tr("Add Mood Image\u2026"));
    m_addMood->setToolTip(tr("Optional: up to two images that show the feel you're after"));
    connect(m_addMood, &QPushButton::clicked, this, [this] {
        // The answer can arrive after this section has been destroyed, so the callback holds a
        // guarded pointer and drops the paths in that case.
        chooseMoodImages([self = QPointer<PackSection>(this)](std::vector<std::filesystem::path> paths) {
            if (self) self->m_generator.addMoodImages(paths);
        });
    });

    column->addWidget(buildOptions());

    column->addLayout(buildButtons());

    column->addWidget(m_lines = new StatusLines);
    m_bottom = new QVBoxLayout;
    m_bottom->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bottom);

    // Signals are connected after the controls exist because refresh() touches nearly all of them.
    // The closing call to refresh() gives the plan and build buttons their texts and fills the
    // mood row, which holds nothing until then.
    connect(&m_generator, &PackGenerator::changed, this, &PackSection::refresh);
    connect(&assistant, &LookAssistant::changed, this, &PackSection::refresh);
    // Other settings share the same store, so keys without the assistant's prefix are ignored.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key.startsWith(QLatin1String("PackEditorAI."))) refresh();
    });
    refresh();
}

// The run's options: the number of looks, where they go, and the stored switches.
QWidget* PackSection::buildOptions() {
    m_options = new QWidget;
    auto* options = new QVBoxLayout(m_options);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(6);
    m_lookCount = new QSpinBox;
    m_lookCount->setRange(3, 12);
    m_lookCount->setPrefix(tr("Looks: "));
    // Set before the signal is connected, so showing the starting value does not write it back to
    // the generator.
    m_lookCount->setValue(std::clamp(m_generator.lookCount(), 3, 12));
    m_lookCount->setAccessibleName(tr("Looks"));
    connect(m_lookCount, &QSpinBox::valueChanged, this, [this](int value) { m_generator.setLookCount(value); });
    options->addWidget(m_lookCount, 0, Qt::AlignLeft);
    m_target = new QComboBox;
    m_target->addItem(tr("Add to this pack"));
    m_target->addItem(tr("Make a new pack"));
    m_target->setAccessibleName(tr("Target"));
    // `activated` fires for a user's choice but not for setCurrentIndex(), so refresh() can set
    // the index without writing the target back.
    connect(m_target, &QComboBox::activated, this, [this](int index) {
        m_generator.setTarget(index == 1 ? PackTarget::newPack : PackTarget::openPack);
    });
    options->addWidget(m_target, 0, Qt::AlignLeft);
    // The lambda keeps the key as a bare pointer, so a key passed here must outlive the check box;
    // the callers pass the named setting constants.
    const auto toggle = [&](const QString& title, const QString& help, const char* key) {
        auto* box = new QCheckBox(title);
        box->setToolTip(help);
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) { storeToggle(key, on); });
        options->addWidget(box);
        return box;
    };
    m_sonnet = toggle(tr("Sonnet for drafts and corrections"),
                      tr("Design and correct each look with Claude Sonnet 5.5; the plan and the consistency pass use "
                         "the model above."),
                      assistantSetting::sonnetForLooks);
    m_consistency = toggle(tr("Consistency pass"),
                           tr("Once every look is built, show Claude the whole pack on one contact sheet so it can "
                              "even out the set."),
                           assistantSetting::consistencyPass);
    m_review = toggle(tr("Review the plan before building"), {}, assistantSetting::reviewPlan);
    // Never squeezed below their natural height when the panel is short: the panel scrolls.
    m_options->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return m_options;
}

// Plan (or plan and build), Build, and Cancel All or Remove Generated Looks.
QHBoxLayout* PackSection::buildButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_planButton = new QPushButton;
    connect(m_planButton, &QPushButton::clicked, this, &PackSection::plan);
    buttons->addWidget(m_planButton);
    m_buildButton = new QPushButton;
    // In a dialog an auto-default button can be pressed by Return from another field. Turning that
    // off leaves Return to keyPressEvent(), which checks where the focus is.
    m_buildButton->setAutoDefault(false);
    connect(m_buildButton, &QPushButton::clicked, this, &PackSection::build);
    buttons->addWidget(m_buildButton);
    buttons->addStretch(1);
    m_cancelAll = new QPushButton(tr("Cancel All"));
    connect(m_cancelAll, &QPushButton::clicked, this, [this] { m_generator.cancelAll(); });
    buttons->addWidget(m_cancelAll);
    m_removeGenerated = new QPushButton(tr("Remove Generated Looks"));
    m_removeGenerated->setToolTip(tr("Remove every look this run made and restore the pack's name"));
    connect(m_removeGenerated, &QPushButton::clicked, this, [this] {
        // The overload that takes the editor removes the looks; the one without arguments, used in
        // refresh(), tells whether there is anything to undo.
        if (m_editor) m_generator.undo(*m_editor);
    });
    buttons->addWidget(m_removeGenerated);
    return buttons;
}

void PackSection::storeToggle(const char* key, bool on) {
    // An unset key differs from both true and false, so its first toggle is stored whichever way
    // it goes. When refresh() sets a box from a value already stored, the two match and nothing is
    // written, which stops the defaults signal from going round again.
    if (m_defaults.truthValue(QString::fromLatin1(key)) != on) m_defaults.setValue(QString::fromLatin1(key), on);
}

void PackSection::plan() {
    if (!m_editor) return;
    const auto settings = LookAssistantSettings::read(m_defaults);
    // The last argument is true when plan review is off, the case in which refresh() labels this
    // button "Generate Pack" instead of "Plan Pack".
    m_generator.plan(*m_editor, settings.runSettings(), !settings.reviewPlan);
}

void PackSection::build() {
    if (!m_editor) return;
    // From the event loop: a build into a new pack opens that pack in the window, which replaces
    // the page this section is on, and so this button, while it is being clicked.
    QMetaObject::invokeMethod(
        &m_generator,
        [generator = QPointer<PackGenerator>(&m_generator), editor = m_editor,
         settings = LookAssistantSettings::read(m_defaults).runSettings()] {
            // The generator may be gone by the time the queued call runs, so the pointers are
            // tested again here. The settings were copied when build() was called, so a switch
            // changed in between has no effect on this run.
            if (generator && editor) generator->build(*editor, settings);
        },
        Qt::QueuedConnection);
}

// Return reaches this method only if the focused child did not accept it. It starts a build under
// the same conditions as the button, visible and enabled; otherwise the event is ignored so that a
// parent can handle it.
void PackSection::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!isReturn) return QWidget::keyPressEvent(event);
    // Return after typing in a field is typing, never a paid run.
    QWidget* focus = QApplication::focusWidget();
    const bool typing = qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
                        qobject_cast<QTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus);
    if (typing || !m_buildButton->isVisible() || !m_buildButton->isEnabled()) return event->ignore();
    build();
}

// Brings every control into line with the generator and the stored settings. It can run at any
// time, also while the user types, so it must not disturb a control that already shows the right
// value. Setting a control can itself emit a change signal, and the comparisons before each set
// keep that from repeating.
void PackSection::refresh() {
    const auto settings = LookAssistantSettings::read(m_defaults);
    const bool busy = m_generator.isPlanning() || m_generator.isBuilding();
    showText(m_brief, m_generator.brief());
    if (m_lookCount->value() != m_generator.lookCount()) m_lookCount->setValue(m_generator.lookCount());
    m_target->setCurrentIndex(m_generator.target() == PackTarget::newPack ? 1 : 0);
    const auto check = [](QCheckBox* box, bool on) {
        if (box->isChecked() != on) box->setChecked(on);
    };
    check(m_sonnet, settings.sonnetForLooks);
    check(m_consistency, settings.consistencyPass);
    check(m_review, settings.reviewPlan);
    m_options->setEnabled(!busy);

    m_planButton->setText(settings.reviewPlan ? tr("Plan Pack") : tr("Generate Pack"));
    m_planButton->setEnabled(m_generator.canPlan());
    const auto& plan = m_generator.plan();
    // A plan without looks is one waiting for approval, the only state in which Build is offered.
    // Once looks exist the button hides and rebuildBottom() shows their list instead.
    const bool reviewing = plan && m_generator.looks().empty();
    m_buildButton->setVisible(reviewing);
    if (plan) {
        const std::size_t count = plan->looks.size();
        // A single look has its own text because the counted one is worded for several.
        m_buildButton->setText(count == 1 ? tr("Build 1 look") : tr("Build %1 looks").arg(count));
    }
    m_buildButton->setEnabled(m_generator.canBuild());
    m_cancelAll->setVisible(busy);
    // Hidden during a run, when Cancel All takes its place, and shown afterwards only if the run
    // left something to undo.
    m_removeGenerated->setVisible(!busy && m_generator.undo().has_value());
    m_lines->show(busy, m_generator.status(), m_generator.usage(), m_generator.errorMessage(), m_generator.notes());
    rebuildMoodImages();
    rebuildBottom();
}

void PackSection::rebuildMoodImages() {
    // The key names what the row shows: with one image pending and ids a and b loaded it is
    // "1:a;b;". The pending count is part of it because it decides whether the add button is
    // visible, even when the tiles stay the same.
    std::string key = std::to_string(m_generator.pendingMoodImages()) + ":";
    for (const auto& mood : m_generator.moodImages()) key += mood.id + ";";
    // The add button has no parent until the row is first filled, so the parent test lets that
    // first call through whatever the key.
    if (key == m_moodKey && m_addMood->parent()) return;
    m_moodKey = key;
    auto* layout = static_cast<QHBoxLayout*>(m_moodRow->layout());
    while (auto* item = layout->takeAt(0)) {
        // Deletion is deferred because the click on a tile's own remove button can lead here, and
        // the button must survive its signal. The add button is spared and put back below; its
        // layout item is deleted like the others, as is the stretch.
        if (item->widget() && item->widget() != m_addMood) item->widget()->deleteLater();
        delete item;
    }
    for (const auto& mood : m_generator.moodImages()) {
        auto* tile = new QLabel;
        tile->setFixedSize(56, 40);
        if (auto image = qImage(mood.image)) {
            // Scaled in device pixels to cover the tile, then cropped to the middle. At a pixel
            // ratio of 2 the tile is 112 by 80, so a 300 by 200 image becomes 120 by 80 and loses
            // 4 columns on each side.
            const QImage filled =
                image->scaled(tile->size() * tile->devicePixelRatioF(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            const QRect crop((filled.width() - int(56 * tile->devicePixelRatioF())) / 2,
                             (filled.height() - int(40 * tile->devicePixelRatioF())) / 2,
                             int(56 * tile->devicePixelRatioF()), int(40 * tile->devicePixelRatioF()));
            QPixmap pixmap = QPixmap::fromImage(filled.copy(crop));
            // Without the ratio the pixmap would count as 112 by 80 logical pixels on such a
            // screen and overflow the tile.
            pixmap.setDevicePixelRatio(tile->devicePixelRatioF());
            tile->setPixmap(pixmap);
        }
        tile->setToolTip(shownToolTip(QString::fromStdString(mood.name())));
        auto* remove = iconButton(QStyle::SP_TitleBarCloseButton, tr("Remove"), this);
        // As a child of the tile, the button is deleted with it. At x 40 and 16 wide it ends at
        // the tile's right edge, 56.
        remove->setParent(tile);
        remove->setFixedSize(16, 16);
        remove->move(40, 0);
        connect(remove, &QToolButton::clicked, this, [this, id = mood.id] { m_generator.removeMoodImage(id); });
        layout->addWidget(tile);
    }
    layout->addWidget(m_addMood);
    // Images still loading count towards the limit, so the button disappears as soon as enough
    // have been chosen rather than when they have arrived.
    m_addMood->setVisible(m_generator.moodImages().size() + std::size_t(m_generator.pendingMoodImages()) <
                          std::size_t(PackGenerator::maximumMoodImages));
    layout->addStretch(1);
}

void PackSection::rebuildBottom() {
    // The plan editor is made again for every new plan and when looks are added, removed or
    // moved; typing in its fields leaves it in place. The list of looks follows every change.
    std::string key;
    const auto& plan = m_generator.plan();
    if (!m_generator.looks().empty()) {
        key = "looks";
    } else if (plan) {
        // Version 3 with looks a and b gives "plan:3;a;b". Moving a look changes the order of the
        // ids and removing one shortens the list, so either leads to a rebuild, while an edited
        // name or description leaves the key alone.
        key = "plan:" + std::to_string(m_generator.planVersion());
        for (const auto& look : plan->looks) key += ";" + look.id;
    }
    // The list of looks is exempt because the statuses it shows are not in the key.
    if (key == m_bottomKey && key != "looks") return;
    m_bottomKey = key;
    for (QWidget* old : {m_planEditor, m_lookList})
        if (old) {
            // The old widget lives on until the event loop deletes it, since one of its buttons
            // may have caused this rebuild. Hiding it keeps it from showing beside its
            // replacement.
            old->hide();
            old->deleteLater();
        }
    m_planEditor = m_lookList = nullptr;
    if (key == "looks") m_bottom->addWidget(m_lookList = makeLookList());
    else if (!key.empty()) m_bottom->addWidget(m_planEditor = makePlanEditor());
}

// Requires a plan, which rebuildBottom() has checked. The references into the plan serve only
// while the widgets are built; the handlers keep a copy of the look's id, because the generator
// may change its plan before they run.
QWidget* PackSection::makePlanEditor() {
    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("planEditor"));
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const auto& plan = *m_generator.plan();
    using PlanField = PackGenerator::PlanField;
    using LookField = PackGenerator::LookField;
    // Each field under its name, which stays when the field has text (a placeholder would not).
    const auto fieldLabel = [](const QString& label, QBoxLayout* into) {
        QLabel* caption = captionLabel(label);
        caption->setObjectName(QStringLiteral("fieldLabel"));
        into->addWidget(caption);
    };
    const auto planLine = [&](const QString& label, PlanField field, double scale, bool bold) {
        fieldLabel(label, column);
        auto* line = new QLineEdit(QString::fromStdString(m_generator.planText(field)));
        line->setPlaceholderText(label);
        line->setAccessibleName(label);
        QFont font = line->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        font.setBold(bold);
        line->setFont(font);
        // `textEdited` reports the user's typing but not setText(), so filling the line does not
        // count as an edit.
        connect(line, &QLineEdit::textEdited, this,
                [this, field](const QString& text) { m_generator.setPlanText(field, text.toStdString()); });
        column->addWidget(line);
    };
    planLine(tr("Pack name"), PlanField::name, 1.1, true);
    planLine(tr("Subtitle"), PlanField::subtitle, 0.9, false);
    fieldLabel(tr("Shared style"), column);
    auto* style = growingField(tr("Shared style"), 1, 4);
    // Filled before the connection is made, because textChanged also fires for text set by code.
    // The look fields below keep the same order.
    style->setPlainText(QString::fromStdString(plan.style));
    connect(style, &QPlainTextEdit::textChanged, this,
            [this, style] { m_generator.setPlanText(PlanField::style, style->toPlainText().toStdString()); });
    column->addWidget(style);

    for (std::size_t i = 0; i < plan.looks.size(); ++i) {
        const auto& look = plan.looks[i];
        auto* card = new LookCard;
        card->setObjectName(QStringLiteral("lookCard"));
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(6, 6, 6, 6);
        cardColumn->setSpacing(4);
        fieldLabel(tr("Name"), cardColumn);
        auto* row = new QHBoxLayout;
        auto* name = new QLineEdit(QString::fromStdString(look.name));
        name->setPlaceholderText(tr("Name"));
        name->setAccessibleName(tr("Name"));
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        connect(name, &QLineEdit::textEdited, this, [this, id = look.id](const QString& text) {
            m_generator.setLookText(id, LookField::name, text.toStdString());
        });
        row->addWidget(name, 1);
        auto* up = textButton(QStringLiteral("\u25B2"), tr("Move Up"));
        // The first look cannot move up and the last cannot move down. These states stay right
        // because a move changes the order of ids in the key and so brings a new editor.
        up->setEnabled(i > 0);
        connect(up, &QToolButton::clicked, this, [this, id = look.id] { m_generator.moveLook(id, -1); });
        auto* down = textButton(QStringLiteral("\u25BC"), tr("Move Down"));
        down->setEnabled(i + 1 < plan.looks.size());
        connect(down, &QToolButton::clicked, this, [this, id = look.id] { m_generator.moveLook(id, +1); });
        auto* trash = iconButton(QStyle::SP_TrashIcon, tr("Remove Look"), this);
        connect(trash, &QToolButton::clicked, this, [this, id = look.id] { m_generator.removeLook(id); });
        row->addWidget(up);
        row->addWidget(down);
        row->addWidget(trash);
        cardColumn->addLayout(row);
        const auto lookField = [&](const QString& label, LookField field, int maxLines, const std::string& text) {
            fieldLabel(label, cardColumn);
            auto* area = growingField(label, 1, maxLines);
            area->setPlainText(QString::fromStdString(text));
            connect(area, &QPlainTextEdit::textChanged, this, [this, area, field, id = look.id] {
                m_generator.setLookText(id, field, area->toPlainText().toStdString());
            });
            cardColumn->addWidget(area);
            return area;
        };
        lookField(tr("Description"), LookField::description, 5, look.description);
        auto* differs = lookField(tr("How it differs"), LookField::difference, 3, look.difference);
        differs->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(card);
    }
    auto* add = new QPushButton(tr("Add Look"));
    add->setIcon(this->style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    // Evaluated again after each addition or removal, since both change the ids and rebuild the
    // editor.
    add->setEnabled(plan.looks.size() < std::size_t(PackPlan::maximumLooks));
    connect(add, &QPushButton::clicked, this, [this] { m_generator.addLook(); });
    column->addWidget(add, 0, Qt::AlignLeft);
    return editor;
}

// Builds one entry per look from a snapshot of the generator's state: a status mark, the name, the
// status text and, where needed, a cancel button and a message. Nothing here updates in place; the
// next refresh() makes a new list.
QWidget* PackSection::makeLookList() {
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("lookList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const auto& run : m_generator.looks()) {
        auto* entry = new QVBoxLayout;
        entry->setSpacing(2);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        using Case = PackLookStatus::Case;
        switch (run.status.kind) {
        case Case::queued: row->addWidget(symbolLabel(QStringLiteral("\u25CC"), palette().color(QPalette::PlaceholderText))); break;
        // Drafting and correcting share the spinner; the status text beside it comes from the
        // look's own label.
        case Case::drafting:
        case Case::correcting: row->addWidget(smallSpinner()); break;
        case Case::done: row->addWidget(symbolLabel(QStringLiteral("\u2714"), QColor(0x2e, 0xa0, 0x43))); break;
        case Case::failed: row->addWidget(symbolLabel(QStringLiteral("\u26A0"), QColor(0xe0, 0x80, 0x10))); break;
        case Case::cancelled: row->addWidget(symbolLabel(QStringLiteral("\u2298"), palette().color(QPalette::PlaceholderText))); break;
        }
        auto* name = new QToolButton;
        name->setAutoRaise(true);
        name->setText(QString::fromStdString(run.look.name));
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        // A look can be selected only once it has an effect, so the name is disabled until then.
        name->setEnabled(run.effectID.has_value());
        connect(name, &QToolButton::clicked, this, [this, effectID = run.effectID] {
            // The click comes later than the build of this list, so the pack is looked up again.
            // The effect is found by id, and if the open pack no longer holds it the click does
            // nothing.
            if (!effectID || !m_editor || !m_editor->pack()) return;
            for (const auto& effect : m_editor->pack()->effects())
                if (effect->id() == *effectID) return m_editor->setSelectedEffect(effect);
        });
        row->addWidget(name);
        row->addStretch(1);
        auto* status = captionLabel(shownName(QString::fromStdString(run.status.label()))); // one line
        status->setWordWrap(false);
        row->addWidget(status);
        if (run.status.isActive()) {
            auto* cancel = iconButton(QStyle::SP_DialogCancelButton, tr("Cancel this look"), this);
            connect(cancel, &QToolButton::clicked, this, [this, id = run.id] { m_generator.cancelLook(id); });
            row->addWidget(cancel);
        }
        entry->addLayout(row);
        // A failed look shows its failure message in place of its notes; any other look gets this
        // line only if it has notes.
        if (run.status.kind == Case::failed || !run.notes.empty()) {
            auto* text = captionLabel();
            setShownText(*text, QString::fromStdString(run.status.kind == Case::failed ? run.status.message : run.notes));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            if (run.status.kind == Case::failed) {
                QPalette red = text->palette();
                red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
                text->setPalette(red);
                // A label draws its text with its foreground role, so the role must be the one
                // whose colour was just set to red.
                text->setForegroundRole(QPalette::WindowText);
            } else {
                // Notes are capped at about four lines so that long ones don't push the other
                // looks away; a failure message is shown at full height.
                text->setMaximumHeight(4 * text->fontMetrics().lineSpacing() + 2);
            }
            entry->addWidget(text);
        }
        column->addLayout(entry);
    }
    return list;
}

} // namespace pluff
