/*
 * Shows the stored rotation in a picker and two checkboxes and writes user choices back. The
 * controls hold no state of their own: a choice goes through a RotateEdits function into the
 * stored settings, and the change signal of the settings key leads to refresh(), which reads
 * everything again.
 */
#include "Pluff/Inspector/Widgets/SidebarRotate.h"

#include "Pluff/Inspector/SectionEdits.h"
#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QCheckBox>
#include <QLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pluff {

namespace {

UserDefaults& orShared(UserDefaults* defaults) { return defaults ? *defaults : UserDefaults::shared(); }

// Loads the full settings, replaces only the rotation and stores the whole, so the other sections'
// values pass through unchanged. `edit` gets a copy and its return value is what counts.
void editRotation(UserDefaults& defaults, const std::function<RotateParams(RotateParams)>& edit) {
    ProcessParams settings = loadStoredSettings(defaults);
    settings.rotate = edit(settings.rotate);
    storeSettings(defaults, settings);
}

} // namespace

SidebarRotate::SidebarRotate(UserDefaults* defaults, QWidget* parent)
    : EnabledActionItem(SectionLayout::title(Section::rotate), tr("Turn and straighten images"), QStringLiteral("rotate.right"),
                        new QWidget, nullptr, defaults, parent),
      m_settings(orShared(defaults)), m_picker(new InspectorPicker(tr("Rotate all"))),
      m_autoRotate(new QCheckBox(tr("Auto-rotate"))), m_straighten(new QCheckBox(tr("Auto-straighten"))) {
    QWidget* content = contentArea()->layout()->itemAt(0)->widget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    inspectorControlStyle(*m_picker);
    // The values are degrees clockwise, so a quarter turn to the left is 270 and not -90. They
    // reach RotateEdits::withTurn() as they stand.
    m_picker->setOptions({{tr("None"), 0}, {tr("90° Right"), 90}, {tr("180°"), 180}, {tr("90° Left"), 270}});
    layout->addWidget(new ActionField(tr("Rotate all"), 96, m_picker));

    m_autoRotate->setToolTip(
        tr("Fixes sideways and upside-down photos using faces, people and text. Runs on your computer."));
    m_straighten->setToolTip(tr("Levels tilted horizons and trims the edges to fit. Runs on your computer."));
    for (QCheckBox* box : {m_autoRotate, m_straighten}) box->setFont(inspectorControlFont());
    auto* boxes = new QWidget;
    auto* boxLayout = new QVBoxLayout(boxes);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(4);
    boxLayout->addWidget(m_autoRotate);
    boxLayout->addWidget(m_straighten);
    layout->addWidget(new ActionField(QString(), 96, boxes, Qt::AlignTop));

    connect(m_picker, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        editRotation(m_settings, [&](RotateParams r) { return RotateEdits::withTurn(r, value.toInt()); });
    });
    // clicked() comes from the user and not from setChecked(), so refresh() can set the boxes
    // without writing the settings again.
    connect(m_autoRotate, &QCheckBox::clicked, this, [this](bool on) {
        editRotation(m_settings, [&](RotateParams r) { return RotateEdits::withAutoRotate(r, on); });
    });
    connect(m_straighten, &QCheckBox::clicked, this, [this](bool on) {
        editRotation(m_settings, [&](RotateParams r) { return RotateEdits::withStraighten(r, on); });
    });
    // The store reports other keys here too; only the one holding the processing settings matters.
    connect(&m_settings, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey)) refresh();
    });
    refresh();
}

void SidebarRotate::refresh() {
    const RotateParams rotate = loadStoredSettings(m_settings).rotate;
    // The controls show what RotateEdits derives from the rotation, not its raw fields, so the
    // rules for showing stay beside those for editing.
    m_picker->setSelection(RotateEdits::shownTurn(rotate));
    // Holds back the toggled() signals of both boxes until the function returns.
    const QSignalBlocker blockAuto(m_autoRotate);
    const QSignalBlocker blockStraighten(m_straighten);
    m_autoRotate->setChecked(RotateEdits::shownAutoRotate(rotate));
    m_straighten->setChecked(RotateEdits::shownStraighten(rotate));
}

} // namespace pluff
