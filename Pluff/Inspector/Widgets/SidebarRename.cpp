/*
 * Edits the filename template for exported images, along with its whitespace and lowercase
 * options, and keeps the template usable when image descriptions cannot be generated. Edits go
 * through one function that loads the stored settings, changes the rename part and stores them;
 * the change signal then refreshes the controls. The availability of the description service is
 * cached in m_status, which drives the caption, the tag menu and the repair of the template. It is
 * renewed by a timer and each time the section is shown, so it has to be updated before refresh or
 * repairDescribe runs.
 */
#include "Pluff/Inspector/Widgets/SidebarRename.h"

#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Inspector/Widgets/RenameTokenEditor.h"
#include "Pluff/Inspector/Widgets/TemplateTagFields.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace pluff {

namespace {

UserDefaults& orShared(UserDefaults* defaults) { return defaults ? *defaults : UserDefaults::shared(); }

} // namespace

SidebarRename::SidebarRename(UserDefaults* defaults, PluffState* state, Availability availability, QWidget* parent)
    : EnabledActionItem(SectionLayout::title(Section::rename), tr("Rename exported images"),
                        QString::fromStdString(state ? state->theme().sidebarIconRename
                                                     : PluffTheme::light().sidebarIconRename),
                        new QWidget, nullptr, defaults, parent),
      m_settings(orShared(defaults)),
      m_availability(availability ? std::move(availability)
                                  : Availability([] { return ImageDescribeService::shared().availability(); })),
      m_status(m_availability()),
      m_field(new RenameTokenField(RenameTokenFieldKind::templateText, tr("Filename template"), {}, nullptr,
                                   &m_settings)),
      m_menu(new RenameTokenMenu([this] { return !isLastingUnavailability(m_status); },
                                 tr("Add a tag to the filename"), &m_settings)),
      m_caption(new QLabel), m_whitespace(new InspectorPicker(tr("Whitespace"))),
      m_lowercase(new QCheckBox(tr("Lowercase"))), m_poll(new QTimer(this)) {
    QWidget* content = contentArea()->layout()->itemAt(0)->widget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_field->setTrailingWidget(m_menu);
    layout->addWidget(m_field);

    m_caption->setWordWrap(true);
    m_caption->setFont(textStyleFont(TextStyle::caption));
    layout->addWidget(m_caption);

    inspectorControlStyle(*m_whitespace);
    m_whitespace->setOptions({{tr("Leave"), int(ExportTextWhitespace::leave)},
                              {tr("Remove"), int(ExportTextWhitespace::remove)},
                              {tr("Replace With \"-\""), int(ExportTextWhitespace::replaceHyphen)},
                              {tr("Replace With \"_\""), int(ExportTextWhitespace::replaceUnderscore)}});
    layout->addWidget(new ActionField(tr("Whitespace"), 96, m_whitespace));
    m_lowercase->setFont(inspectorControlFont());
    layout->addWidget(new ActionField(QString(), 96, m_lowercase));

    // Typing in the field and choosing from the tag menu are separate paths: the first brings the
    // whole template, the second a single token that still has to be placed.
    connect(m_field, &RenameTokenField::templateEdited, this, &SidebarRename::writeTemplate);
    connect(m_menu, &TagMenuButton::tagChosen, this, &SidebarRename::insert);
    connect(m_whitespace, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        edit([&](RenameParams& rename) { rename.setTextWhitespace(static_cast<ExportTextWhitespace>(value.toInt())); });
    });
    connect(m_lowercase, &QCheckBox::clicked, this,
            [this](bool on) { edit([&](RenameParams& rename) { rename.setLowercase(on); }); });
    connect(&m_settings, &UserDefaults::changed, this, [this](const QString& key) {
        if (key != QLatin1String(SettingsText::settingsKey)) return;
        // The repair may store settings and so bring this signal up again. That ends once the
        // template no longer uses the description, because repairDescribe then returns before
        // writing.
        refresh();
        repairDescribe();
    });
    // The status is obtained by asking, so a change while the section stays open is noticed within
    // about five seconds.
    m_poll->setInterval(5000);
    connect(m_poll, &QTimer::timeout, this, &SidebarRename::pollAvailability);
    m_poll->start();
    refresh();
    // No palette change has been delivered yet, so one is passed in by hand to give the caption
    // its secondary colour from the start.
    QEvent paletteChange(QEvent::PaletteChange);
    changeEvent(&paletteChange);
}

RenameTokenEditorController* SidebarRename::tokenEditor() const { return m_field->controller(); }

// Refreshes only on a real change, which spares the text field a reset at each tick. The stored
// template is not touched here; repair waits for the next show or settings change.
void SidebarRename::pollAvailability() {
    const DescribeAvailabilityStatus status = m_availability();
    if (status == m_status) return;
    m_status = status;
    refresh();
}

// Tries the text editor first, at the cursor, and falls back to appending to the stored template
// when there is no text view or the editor declines. The token is compared in normalized form, so
// another spelling of the description tag is recognized too.
void SidebarRename::insert(const QString& token) {
    const QString stored = QString::fromStdString(loadStoredSettings(m_settings).rename.text());
    const bool describe = NameTemplate::normalizedTemplate(token.toStdString()) == RenameParams::describeToken;
    RenameTokenTextView* view = tokenEditor()->textView();
    // The description goes in with a separator in front, so it never runs into the name before it.
    const auto inserted = [&](const QString& before) {
        if (!describe) return token;
        return QString::fromStdString(RenameParams::describeTokenAfter(before.toStdString()));
    };
    // The separator depends on what stands before the insertion point: the text up to the start of
    // the selection here, the whole stored template when appending. The check for a view comes
    // first because it is used to build the argument.
    if (view && tokenEditor()->insert(inserted(view->templateText(0, view->textCursor().selectionStart())))) return;
    writeTemplate(stored + inserted(stored));
}

void SidebarRename::showEvent(QShowEvent* event) {
    EnabledActionItem::showEvent(event);
    m_status = m_availability();
    refresh();
    repairDescribe();
}

// Derives the caption's colour from the section's palette, so it follows a switch between light
// and dark. Setting the child's palette sends no palette change to this widget, so there is no
// loop.
void SidebarRename::changeEvent(QEvent* event) {
    EnabledActionItem::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        QPalette secondary = palette();
        secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
        m_caption->setPalette(secondary);
    }
}

void SidebarRename::refresh() {
    const RenameParams rename = loadStoredSettings(m_settings).rename;
    m_field->setTemplate(QString::fromStdString(rename.text()));
    // The caption appears only for a template that uses the description; it then says either where
    // the text is generated or why it is not available.
    m_caption->setVisible(rename.usesDescribe());
    m_caption->setText(m_status == DescribeAvailabilityStatus::available
                           ? tr("Generated on your computer with the local model.")
                           : describeAvailabilityMessage(m_status));
    m_whitespace->setSelection(int(rename.textWhitespace()));
    // Filling the box from the settings must not look like a change to listeners.
    const QSignalBlocker block(m_lowercase);
    m_lowercase->setChecked(rename.lowercase());
}

void SidebarRename::writeTemplate(const QString& text) {
    // Stored in normalized form, whether the text was typed or put together by insert.
    edit([&](RenameParams& rename) { rename.setText(NameTemplate::normalizedTemplate(text.toStdString())); });
}

void SidebarRename::edit(const std::function<void(RenameParams&)>& change) {
    ProcessParams settings = loadStoredSettings(m_settings);
    change(settings.rename);
    storeSettings(m_settings, settings);
}

// Acts only on a lasting unavailability; a passing one leaves the template as the user wrote it.
// Writes nothing when the description is not used.
void SidebarRename::repairDescribe() {
    if (!isLastingUnavailability(m_status)) return;
    const RenameParams rename = loadStoredSettings(m_settings).rename;
    if (!rename.usesDescribe()) return;
    edit([](RenameParams& value) {
        const std::string text = NameTemplate::normalizedTemplate(value.text());
        // With the original name or the name token present, the filename still has content without
        // the description, so switching the description off is enough.
        if (text.find(RenameParams::originalToken) != std::string::npos ||
            text.find(RenameParams::nameToken) != std::string::npos) {
            value.setDescribeEnabled(false);
            return;
        }
        std::string repaired = text;
        const std::string_view describe = RenameParams::describeToken;
        // Without such a token the name could end up empty, so each description token becomes the
        // original name: a template of just the description turns into just the original name. The
        // search goes on from the place just replaced, so repeated tokens are all reached.
        for (std::size_t at = repaired.find(describe); at != std::string::npos; at = repaired.find(describe, at))
            repaired.replace(at, describe.size(), RenameParams::originalToken);
        value.setText(repaired);
    });
}

} // namespace pluff
