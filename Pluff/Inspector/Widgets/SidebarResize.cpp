/*
 * Edits the resize part of the stored settings through a mode picker and one value row at a time.
 * Each control loads the settings, changes its own field and stores them again, so no copy is held
 * between edits. The way back is one signal: a change of the settings key runs refresh(), which
 * sets every control from the stored values. refresh() also decides which row fits the mode and
 * whether the crop leaves room for a resize at all.
 */
#include "Pluff/Inspector/Widgets/SidebarResize.h"

#include "Pluff/Inspector/SectionEdits.h"
#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Inspector/Widgets/InfoPopoverButton.h"
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/NativeControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace pluff {

namespace {

// Stands for "no resizing" in the picker, whose other items carry a ResizeMode as an int. The
// handler of the picker tests for it before casting, so it is never turned into a mode.
constexpr int noneItem = -1;

std::string iconName(PluffState* state) {
    if (state) return state->theme().sidebarIconResize;
    return PluffTheme::light().sidebarIconResize;
}

// The caller's caption font is passed in so that the three number fields match the percent label.
IntField* pixelField(const QFont& caption, int width, const QString& name) {
    auto* field = new IntField;
    field->setFont(caption);
    field->setFixedWidth(width);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setAccessibleName(name);
    return field;
}

// The layout is installed on the row, so adding the widgets makes the row their parent and owner.
// The layout is always a QHBoxLayout, which the casts in the constructor rely on.
QWidget* line(std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    return row;
}

} // namespace

// Looks only at the chosen ratio, not at whether the preset really fixes the size; refresh()
// decides that before it shows the button. The three texts go into one arg() call, which fills the
// places in a single pass, so a percent sign inside a preset's name is not taken for another
// place.
QString SidebarResize::cropSetsSizeMessage(const ProcessParams& settings) {
    const CropSocialPreset* preset = CropRatios::social(settings.crop.ratio);
    if (!preset) return {};
    return tr("Resize is turned off because the %1 %2 preset in Crop already sets the size to %3. Choose a "
              "regular ratio in Crop, or turn off Resize to preset size, to use Resize again.")
        .arg(QString::fromStdString(preset->platform), QString::fromStdString(preset->title),
             QString::fromStdString(preset->sizeLabel()));
}

// The content widget and the info button are created inside the base call and fetched back
// afterwards. The cast of the header's accessory holds only while an InfoPopoverButton is what the
// base is given here. The settings are kept by reference and must outlive the section.
SidebarResize::SidebarResize(UserDefaults* defaults, PluffState* state, QWidget* parent)
    : EnabledActionItem(SectionLayout::title(Section::resize), tr("Reduce image dimensions"), QString::fromStdString(iconName(state)),
                        new QWidget, new InfoPopoverButton(tr("Why is Resize turned off?"), QString()), defaults, parent),
      m_settings(defaults ? *defaults : UserDefaults::shared()),
      m_info(static_cast<InfoPopoverButton*>(header()->accessory())) {
    // Relies on the base placing the content widget first in the content area. The whole body
    // hangs under this widget, so refresh() can disable every row with one call.
    m_controls = contentArea()->layout()->itemAt(0)->widget();
    auto* layout = new QVBoxLayout(m_controls);
    layout->setContentsMargins(0, 0, 0, 0);
    QFont caption = font();
    caption.setPixelSize(11);

    m_mode = new InspectorPicker(tr("Resize mode"));
    m_mode->setOptions({{tr("None"), noneItem},
                        {tr("Width"), int(ResizeMode::width)},
                        {tr("Height"), int(ResizeMode::height)},
                        {tr("Max Size"), int(ResizeMode::max)},
                        {tr("Max Width / Height"), int(ResizeMode::maxWidthHeight)},
                        {tr("Percent"), int(ResizeMode::percent)},
                        {tr("Free size"), int(ResizeMode::freeSize)}});

    m_percent = new DoubleSlider(0, 1);
    m_percent->setAccessibleName(tr("Percent"));
    m_percentText = new QLabel;
    m_percentText->setFont(caption);
    m_percentText->setFixedWidth(27);
    m_percentText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_size = pixelField(caption, 70, tr("Pixels"));
    m_width = pixelField(caption, 60, tr("Width"));
    m_height = pixelField(caption, 60, tr("Height"));
    m_swap = new QToolButton;
    m_swap->setAutoRaise(true);
    m_swap->setIcon(symbolIcon("arrow.right.arrow.left"));
    m_swap->setIconSize(QSize(10, 10));
    m_swap->setAccessibleName(tr("Swap width and height"));

    // The trailing stretch takes the spare width, so the fixed-width fields stay together at the
    // start of the row.
    QWidget* sizeLine = line({m_size});
    static_cast<QHBoxLayout*>(sizeLine->layout())->addStretch(1);
    QWidget* dimensionsLine = line({m_width, m_swap, m_height});
    static_cast<QHBoxLayout*>(dimensionsLine->layout())->addStretch(1);
    layout->addWidget(new ActionField(tr("Mode"), 96, m_mode));
    layout->addWidget(m_percentRow = new ActionField(tr("Percent"), 96, line({m_percent, m_percentText})));
    layout->addWidget(m_sizeRow = new ActionField(tr("Pixels"), 96, sizeLine));
    layout->addWidget(m_dimensionsRow = new ActionField(tr("Pixels"), 96, dimensionsLine));

    // Reloads before each change, so edits made elsewhere since the last refresh are kept. The
    // slots below capture it by value because they outlive the constructor.
    auto write = [this](auto change) {
        ProcessParams settings = loadStoredSettings(m_settings);
        change(settings.resize);
        storeSettings(m_settings, settings);
    };
    connect(m_mode, &InspectorPicker::selectionChosen, this, [write](const QVariant& value) {
        const int item = value.toInt();
        if (item == noneItem) {
            write([](ResizeParams& r) { r.enabled = false; });
            return;
        }
        // The mode is stored before the switch. Going from a switched-off Percent to Width stores
        // "width, off" and then "width, on", so resizing is not turned on with the old mode.
        write([&](ResizeParams& r) { r.mode = ResizeMode(item); });
        write([](ResizeParams& r) { r.enabled = true; });
    });
    connect(m_percent, &DoubleSlider::valueMoved, this,
            [write](double value) { write([&](ResizeParams& r) { r.percent = value; }); });
    connect(m_size, &IntField::valueEdited, this,
            [write](qint64 value) { write([&](ResizeParams& r) { r.size = int(value); }); });
    connect(m_width, &IntField::valueEdited, this,
            [write](qint64 value) { write([&](ResizeParams& r) { r.width = int(value); }); });
    connect(m_height, &IntField::valueEdited, this,
            [write](qint64 value) { write([&](ResizeParams& r) { r.height = int(value); }); });
    connect(m_swap, &QToolButton::clicked, this, [this, write] {
        // Both old values are read before the first write. From 800 x 600 the first write gives
        // 600 x 600 and the second 600 x 800; reading the width back in between would lose the
        // 800.
        const ResizeParams old = loadStoredSettings(m_settings).resize;
        write([&](ResizeParams& r) { r.width = old.height; });
        write([&](ResizeParams& r) { r.height = old.width; });
    });
    connect(&m_settings, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey)) refresh();
    });
    refresh();
}

void SidebarResize::refresh() {
    const ProcessParams settings = loadStoredSettings(m_settings);
    const ResizeParams& resize = settings.resize;
    const bool enabled = resize.enabled;
    const ResizeMode mode = resize.mode;
    m_mode->setSelection(enabled ? int(mode) : noneItem);
    m_percentRow->setVisible(enabled && mode == ResizeMode::percent);
    m_sizeRow->setVisible(enabled &&
                          (mode == ResizeMode::width || mode == ResizeMode::height || mode == ResizeMode::max));
    m_dimensionsRow->setVisible(enabled && (mode == ResizeMode::maxWidthHeight || mode == ResizeMode::freeSize));
    m_dimensionsRow->label()->setText(mode == ResizeMode::freeSize ? tr("Dimensions") : tr("Pixels"));
    // While the user holds the handle the slider is left alone, so a refresh caused by its own
    // move can't pull it away. The text beside it still follows the stored value.
    if (!m_percent->isSliderDown()) m_percent->setDoubleValue(resize.percent);
    m_percentText->setText(AdjustmentEdits::percentText(resize.percent));
    m_size->setValue(resize.size);
    m_width->setValue(resize.width);
    m_height->setValue(resize.height);

    // Asked of the effective settings, not the stored ones, because only those tell whether the
    // crop's size applies. The popover is closed before its button is hidden.
    const bool cropSetsSize = settings.effective().crop.setsOutputSize();
    m_controls->setEnabled(!cropSetsSize);
    if (!cropSetsSize) m_info->setShowing(false);
    m_info->setVisible(cropSetsSize);
    m_info->setMessage(cropSetsSizeMessage(settings));
}

} // namespace pluff
