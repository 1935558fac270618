/*
 * Provides a ratio menu and the section around it, which edits the stored crop settings. The menu
 * only reports the chosen id; the section writes it, along with the edits of the other controls,
 * by loading the whole settings, changing the crop and storing them. A change reported for the
 * settings key runs refresh, which passes a new title and id to the menu, decides which rows apply
 * and sets the controls from storage. A menu choice can therefore lead back into rebuilding the
 * menu it came from, which shapes how the old menu is disposed of.
 */
#include "Pluff/Inspector/Widgets/SidebarCrop.h"

#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/NativeControls.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Preview/CropEditorGeometry.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pluff {

namespace {

UserDefaults& orShared(UserDefaults* defaults) { return defaults ? *defaults : UserDefaults::shared(); }

// The edit runs before this function returns, so callers may capture their locals by reference.
// Loading first keeps the settings of other sections and the crop fields that the edit does not
// touch.
void editCrop(UserDefaults& defaults, const std::function<void(CropParams&)>& edit) {
    ProcessParams settings = loadStoredSettings(defaults);
    edit(settings.crop);
    storeSettings(defaults, settings);
}

} // namespace

// ---- Ratio menu ----

CropRatioPopUp::CropRatioPopUp(QWidget* parent) : QToolButton(parent) {
    // InstantPopup opens the menu as soon as the button is pressed; the button has no action of
    // its own.
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(tr("Crop ratio"));
    inspectorControlStyle(*this);
}

// A constant hint keeps the requested size independent of the title, so a long summary does not
// widen the sidebar. The Expanding policy still lets the button fill its row.
QSize CropRatioPopUp::sizeHint() const { return {84, 24}; }

// Hides QWidget::update() for calls made through this type; a repaint request has to name the base
// class. The section calls this on every settings change, including those that have nothing to do
// with the crop, so an unchanged id and title return before a menu is built.
void CropRatioPopUp::update(const QString& title, const QString& selectedID) {
    const QString key = selectedID + QLatin1Char('|') + title;
    if (m_builtFor == key) return;
    m_builtFor = key;
    ++m_builds;
    m_closedTitle = title;
    const std::string selected = selectedID.toStdString();

    auto* menu = new QMenu(this);
    // Adds one checkable entry that reports its id. The id is copied into a QString because the
    // handler lives as long as the action, while the view may point at text that does not. The
    // references to locals are used only during this call.
    const auto entry = [&](QMenu* into, const QString& text, std::string_view id) {
        QAction* action = into->addAction(text);
        action->setCheckable(true);
        action->setChecked(id == selected);
        const QString value = QString::fromUtf8(id.data(), qsizetype(id.size()));
        connect(action, &QAction::triggered, this, [this, value] { emit chosen(value); });
    };
    entry(menu, CropRatioTexts::free(), CropRatios::freeID);
    entry(menu, CropRatioTexts::custom(), CropRatios::customID);
    menu->addSeparator();

    QMenu* ratios = menu->addMenu(tr("Ratio"));
    for (const CropRatio& ratio : CropRatios::generic()) {
        // Custom already has an entry at the top level, so it is left out here to avoid listing it
        // twice.
        if (ratio.id == CropRatios::customID) continue;
        entry(ratios, QString::fromStdString(ratio.title), ratio.id);
    }
    ratios->menuAction()->setCheckable(true);
    // The generic list includes custom, so it has to be excluded again. With "16:9" selected both
    // that entry and this submenu are checked; with custom selected only the top entry is.
    ratios->menuAction()->setChecked(CropRatios::generic(selected) && selected != CropRatios::customID);

    // Null when the selected id is no social preset, and then no platform submenu is checked.
    const CropSocialPreset* selectedPreset = CropRatios::social(selected);
    for (const std::string& platform : CropRatios::platforms()) {
        QMenu* presets = menu->addMenu(QString::fromStdString(platform));
        for (const CropSocialPreset& preset : CropRatios::social()) {
            if (preset.platform == platform) entry(presets, CropRatioTexts::socialEntry(preset), preset.id);
        }
        presets->menuAction()->setCheckable(true);
        presets->menuAction()->setChecked(selectedPreset && selectedPreset->platform == platform);
    }

    // This can run inside the old menu's triggered signal: a choice is stored, the change is
    // reported and refresh calls update. Deleting the old menu at once would destroy the action
    // that is still emitting, so it waits for the event loop, after the new menu has been
    // installed.
    QMenu* old = m_menu;
    m_menu = menu;
    setMenu(menu);
    setText(title);
    if (old) old->deleteLater();
}

// ---- Section ----

SidebarCrop::SidebarCrop(UserDefaults* defaults, QWidget* parent)
    : EnabledActionItem(SectionLayout::title(Section::crop), tr("Crop to an aspect ratio"), QStringLiteral("crop"), new QWidget,
                        nullptr, defaults, parent),
      m_settings(orShared(defaults)), m_ratio(new CropRatioPopUp),
      m_freeCaption(new QLabel(tr("Draw each image's crop in the preview"))), m_customWidth(new IntField),
      m_customHeight(new IntField), m_swap(new QToolButton), m_placement(new InspectorPicker(tr("Placement"))),
      m_resizeToPreset(new QCheckBox(tr("Resize to preset size"))),
      m_enlarge(new QCheckBox(tr("Enlarge smaller images"))), m_matchOrientation(new QCheckBox(tr("Match orientation"))) {
    // Fetches back the plain widget passed to the base class, which is expected to be the first
    // item of the content area's layout.
    QWidget* content = contentArea()->layout()->itemAt(0)->widget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);

    m_ratio->setMinimumHeight(24);
    layout->addWidget(new ActionField(tr("Ratio"), 96, m_ratio));

    // Two points smaller than the section's font; the two custom ratio fields below use it as
    // well.
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() - 2);
    m_freeCaption->setFont(caption);
    m_freeCaption->setForegroundRole(QPalette::PlaceholderText);
    m_freeCaption->setWordWrap(true);
    m_freeRow = new ActionField(QString(), 96, m_freeCaption);
    layout->addWidget(m_freeRow);

    auto* custom = new QWidget;
    auto* customLayout = new QHBoxLayout(custom);
    customLayout->setContentsMargins(0, 0, 0, 0);
    for (IntField* field : {m_customWidth, m_customHeight}) {
        field->setFixedWidth(44);
        field->setAlignment(Qt::AlignRight);
        field->setFont(caption);
    }
    m_customWidth->setAccessibleName(tr("Ratio width"));
    m_customHeight->setAccessibleName(tr("Ratio height"));
    m_swap->setIcon(symbolIcon("arrow.right.arrow.left"));
    m_swap->setIconSize({10, 10});
    m_swap->setToolTip(tr("Swap width and height"));
    m_swap->setAccessibleName(m_swap->toolTip());
    customLayout->addWidget(m_customWidth);
    customLayout->addWidget(m_swap);
    customLayout->addWidget(m_customHeight);
    customLayout->addStretch(1);
    m_customRow = new ActionField(tr("Custom"), 96, custom);
    layout->addWidget(m_customRow);

    inspectorControlStyle(*m_placement);
    m_placement->setOptions({{tr("Smart"), int(CropPlacement::smart)},
                             {tr("Center"), int(CropPlacement::center)},
                             {tr("Top"), int(CropPlacement::top)},
                             {tr("Bottom"), int(CropPlacement::bottom)},
                             {tr("Left"), int(CropPlacement::left)},
                             {tr("Right"), int(CropPlacement::right)}});
    m_placement->setToolTip(tr("Smart keeps faces, people and the main subject in frame"));
    m_placementRow = new ActionField(tr("Placement"), 96, m_placement);
    layout->addWidget(m_placementRow);

    m_matchOrientation->setToolTip(tr("Portrait images get the portrait version of the ratio, so 16:9 becomes 9:16"));
    m_enlarge->setToolTip(tr("Scale images smaller than the preset up to its size"));
    m_resizeRow = new ActionField(QString(), 96, m_resizeToPreset);
    m_enlargeRow = new ActionField(QString(), 96, m_enlarge);
    m_matchRow = new ActionField(QString(), 96, m_matchOrientation);
    for (QCheckBox* box : {m_resizeToPreset, m_enlarge, m_matchOrientation}) box->setFont(inspectorControlFont());
    layout->addWidget(m_resizeRow);
    layout->addWidget(m_enlargeRow);
    layout->addWidget(m_matchRow);

    // Choosing a ratio also switches the crop on. The other controls leave the enabled flag as it
    // is.
    connect(m_ratio, &CropRatioPopUp::chosen, this, [this](const QString& id) {
        editCrop(m_settings, [&](CropParams& crop) {
            crop.ratio = id.toStdString();
            crop.enabled = true;
        });
    });
    // The field delivers 64-bit numbers and the setting is an int, so the value is clamped first:
    // 5000000000 is stored as 2147483647 and not as a wrapped number. Zero and negative values
    // pass through unchanged.
    connect(m_customWidth, &IntField::valueEdited, this, [this](qint64 value) {
        editCrop(m_settings, [&](CropParams& crop) { crop.customWidth = int(std::clamp<qint64>(value, INT_MIN, INT_MAX)); });
    });
    connect(m_customHeight, &IntField::valueEdited, this, [this](qint64 value) {
        editCrop(m_settings, [&](CropParams& crop) { crop.customHeight = int(std::clamp<qint64>(value, INT_MIN, INT_MAX)); });
    });
    connect(m_swap, &QToolButton::clicked, this, [this] {
        // Both old terms are read before anything is written, because the first write replaces the
        // width. From 16 by 9 the stored pair becomes 9 by 9 and then 9 by 16; reading the width
        // again in between would give 9 twice.
        const CropParams crop = loadStoredSettings(m_settings).crop;
        editCrop(m_settings, [&](CropParams& c) { c.customWidth = crop.customHeight; });
        editCrop(m_settings, [&](CropParams& c) { c.customHeight = crop.customWidth; });
    });
    connect(m_placement, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        editCrop(m_settings, [&](CropParams& crop) { crop.placement = CropPlacement(value.toInt()); });
    });
    // The boxes are connected through clicked, which setChecked does not emit, so only a user's
    // click writes the settings.
    connect(m_matchOrientation, &QCheckBox::clicked, this,
            [this](bool on) { editCrop(m_settings, [&](CropParams& crop) { crop.matchOrientation = on; }); });
    connect(m_resizeToPreset, &QCheckBox::clicked, this,
            [this](bool on) { editCrop(m_settings, [&](CropParams& crop) { crop.resizeToPreset = on; }); });
    connect(m_enlarge, &QCheckBox::clicked, this,
            [this](bool on) { editCrop(m_settings, [&](CropParams& crop) { crop.allowUpscale = on; }); });
    connect(&m_settings, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey)) refresh();
    });
    // Runs once all rows are in the layout, because showing a row without a parent would open it
    // as a separate window.
    refresh();
}

// Tests isHidden, which reflects each row's own flag. isVisible would also be false whenever the
// section is collapsed or its window is not shown, and the list would then lose rows that do
// apply.
QStringList SidebarCrop::shownRows() const {
    QStringList rows{QStringLiteral("Ratio")};
    if (!m_freeRow->isHidden()) rows << m_freeCaption->text();
    if (!m_customRow->isHidden()) rows << QStringLiteral("Custom");
    if (!m_placementRow->isHidden()) rows << QStringLiteral("Placement");
    if (!m_resizeRow->isHidden()) rows << m_resizeToPreset->text();
    if (!m_enlargeRow->isHidden()) rows << m_enlarge->text();
    if (!m_matchRow->isHidden()) rows << m_matchOrientation->text();
    return rows;
}

void SidebarCrop::refresh() {
    const CropParams crop = loadStoredSettings(m_settings).crop;
    m_ratio->update(CropRatioTexts::menuTitle(crop), QString::fromStdString(crop.ratio));

    // At most one of free and shaped is true, and both are false while the crop is inactive, which
    // hides every optional row except possibly Custom.
    const bool active = crop.isActive();
    const bool free = active && crop.isFree();
    const bool shaped = active && !crop.isFree();
    const bool social = crop.socialPreset() != nullptr;
    m_freeRow->setVisible(free);
    // A custom term of 0 leaves the crop without a shape; the row stays so it can be mended.
    m_customRow->setVisible(crop.enabled && crop.ratio == CropRatios::customID);
    // A free crop shows just its caption. A generic ratio such as 16:9 shows placement and
    // orientation matching. A social preset shows placement and resizing, and the enlarge box only
    // once resizing is on, since enlarging refers to the preset's size.
    m_placementRow->setVisible(shaped);
    m_resizeRow->setVisible(shaped && social);
    m_enlargeRow->setVisible(shaped && social && crop.resizeToPreset);
    m_matchRow->setVisible(shaped && !social);

    m_customWidth->setValue(crop.customWidth);
    m_customHeight->setValue(crop.customHeight);
    m_placement->setSelection(int(crop.placement));
    // The blockers silence the three boxes until the function ends, so setting them from storage
    // notifies no listener. They need names: an unnamed temporary would be destroyed at once and
    // block nothing.
    const QSignalBlocker b1(m_matchOrientation), b2(m_resizeToPreset), b3(m_enlarge);
    m_matchOrientation->setChecked(crop.matchOrientation);
    m_resizeToPreset->setChecked(crop.resizeToPreset);
    m_enlarge->setChecked(crop.allowUpscale);
}

} // namespace pluff
