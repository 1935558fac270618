/*
 * Builds the rows that edit the stored compression settings and keeps them in step with what is
 * stored. The constructor creates the controls, puts them in rows and connects them. A user action
 * loads the whole settings, changes one compression field and stores the result; a change reported
 * for the settings key runs refresh, which decides which rows show and what they say. Because
 * refresh reads storage and not the controls, edits made elsewhere appear here too. The optimiser
 * note is closed through one helper, on a format change and when the content hides.
 */
#include "Pluff/Inspector/Widgets/SidebarCompress.h"

#include "Pluff/Inspector/SectionEdits.h"
#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Inspector/Widgets/InfoPopoverButton.h"
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Compression/OutputFormats.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace pluff {

namespace {

// These values index m_rows, and the constructor adds the rows to the layout in index order, so
// reordering them changes both the display and what row(int) returns to callers.
enum Row { formatRow, modeRow, effortRow, qualityRow, progressiveRow, algorithmRow };

// A free function because the base class initialiser needs the name before any member of the
// section exists. Without a state the light theme supplies it.
std::string iconName(PluffState* state) {
    if (state) return state->theme().sidebarIconCompress;
    return PluffTheme::light().sidebarIconCompress;
}

QFont captionFont(const QWidget& widget) {
    QFont caption = widget.font();
    caption.setPixelSize(11);
    return caption;
}

// The width is fixed so that the slider beside the label keeps its length while the text grows or
// shrinks. The label has no parent until sliderLine places it in a layout.
QLabel* valueLabel(const QWidget& owner, int width, Qt::Alignment alignment) {
    auto* label = new QLabel;
    label->setFont(captionFont(owner));
    label->setFixedWidth(width);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// Only the slider has a stretch factor, so it takes all the spare width. The returned widget has
// no parent yet, and the row built around it takes it over.
QWidget* sliderLine(DoubleSlider* slider, QLabel* text) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slider, 1);
    layout->addWidget(text);
    return line;
}

} // namespace

QString SidebarCompress::algorithmInfo(CompressionAlgorithm algorithm) {
    switch (algorithm) {
    case CompressionAlgorithm::crush:
        return tr("Crush compresses PNG images during export. This can take longer to process.");
    case CompressionAlgorithm::zopfli:
        return tr("Zopfli compresses PNG images during export. This can take longer to process.");
    case CompressionAlgorithm::pngquant:
        return tr("pngquant reduces the image to at most 256 colours. This is lossy and is applied during export.");
    case CompressionAlgorithm::oxipng:
        return tr("oxipng compresses PNG images during export. It’s nearly as small as Zopfli and much faster.");
    // Leaves the switch for the standard encoding text, which a stored number matching no
    // enumerator also reaches.
    case CompressionAlgorithm::none:
        break;
    }
    return tr("Uses standard PNG encoding during export.");
}

SidebarCompress::SidebarCompress(UserDefaults* defaults, PluffState* state, QWidget* parent)
    : EnabledActionItem(SectionLayout::title(Section::compress), tr("Export to the specified format"),
                        QString::fromStdString(iconName(state)), new QWidget, nullptr, defaults, parent),
      m_settings(defaults ? *defaults : UserDefaults::shared()) {
    setExpandedByDefault(true);
    // The base class was handed a plain QWidget as content. It is fetched back as the first item
    // of the content area's layout, so this line depends on the base class putting it there.
    QWidget* content = contentArea()->layout()->itemAt(0)->widget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);

    m_format = new InspectorPicker(QStringLiteral("Format"));
    std::vector<InspectorPicker::Option> formats;
    // Each option carries the enum value as an int, which the selection handler casts back and
    // refresh uses to select. The title's length is passed explicitly, so no terminating zero is
    // needed.
    for (const OutputFormat& format : outputFormats())
        formats.emplace_back(QString::fromUtf8(format.title.data(), qsizetype(format.title.size())), int(format.format));
    m_format->setOptions(std::move(formats));

    m_mode = new InspectorPicker(tr("Mode"));
    m_mode->setOptions({{tr("Lossy"), int(CompressionMode::lossy)}, {tr("Lossless"), int(CompressionMode::lossless)}});

    m_algorithm = new InspectorPicker(tr("Algorithm"));
    // The menu order is free to change: a choice is identified by the enum value stored with it,
    // not by its position.
    m_algorithm->setOptions({{QStringLiteral("oxipng"), int(CompressionAlgorithm::oxipng)},
                             {QStringLiteral("Crush"), int(CompressionAlgorithm::crush)},
                             {QStringLiteral("Zopfli"), int(CompressionAlgorithm::zopfli)},
                             {tr("pngquant (lossy)"), int(CompressionAlgorithm::pngquant)},
                             {tr("Standard"), int(CompressionAlgorithm::none)}});
    for (InspectorPicker* picker : {m_format, m_mode, m_algorithm}) picker->setMinimumHeight(24);

    m_strength = new DoubleSlider(0, 1);
    m_strength->setAccessibleName(tr("Effort"));
    m_strengthText = valueLabel(*this, 40, Qt::AlignHCenter);
    m_quality = new DoubleSlider(0, 1);
    m_quality->setAccessibleName(tr("Quality"));
    m_qualityText = valueLabel(*this, 40, Qt::AlignRight);
    m_progressive = new QCheckBox(tr("Progressive"));

    // The message starts empty; refresh fills it from the stored algorithm before the constructor
    // returns.
    m_infoButton = new InfoPopoverButton(tr("About PNG compression"), QString());
    m_infoButton->setIconSize(QSize(12, 12));
    m_infoButton->setTextLayout(280, 13);
    auto* algorithmLine = new QWidget;
    auto* algorithmLayout = new QHBoxLayout(algorithmLine);
    algorithmLayout->setContentsMargins(0, 0, 0, 0);
    algorithmLayout->setSpacing(6);
    algorithmLayout->addWidget(m_algorithm, 1);
    algorithmLayout->addWidget(m_infoButton);

    m_rows[formatRow] = new ActionField(tr("Format"), 96, m_format);
    m_rows[modeRow] = new ActionField(tr("Mode"), 96, m_mode);
    m_rows[effortRow] = new ActionField(tr("Effort"), 96, sliderLine(m_strength, m_strengthText));
    m_rows[qualityRow] = new ActionField(tr("Quality"), 96, sliderLine(m_quality, m_qualityText));
    m_rows[progressiveRow] = new ActionField(QString(), 96, m_progressive);
    m_rows[algorithmRow] = new ActionField(tr("Algorithm"), 96, algorithmLine);
    for (ActionField* row : m_rows) layout->addWidget(row);

    // The note closes when its content is hidden (collapsed, removed or the window hidden).
    content->installEventFilter(this);

    // Loads the settings afresh for each edit, so fields changed elsewhere since the last refresh
    // are kept and only the given field differs. The handlers below capture this lambda by copy
    // because they outlive the constructor; inside it holds just the section pointer.
    auto write = [this](auto change) {
        ProcessParams settings = loadStoredSettings(m_settings);
        change(settings.compression);
        storeSettings(m_settings, settings);
    };
    connect(m_format, &InspectorPicker::selectionChosen, this, [write](const QVariant& value) {
        write([&](CompressionParams& c) { c.format = CompressionFormat(value.toInt()); });
    });
    connect(m_mode, &InspectorPicker::selectionChosen, this, [write](const QVariant& value) {
        write([&](CompressionParams& c) { c.mode = CompressionMode(value.toInt()); });
    });
    connect(m_algorithm, &InspectorPicker::selectionChosen, this, [write](const QVariant& value) {
        write([&](CompressionParams& c) { c.algorithm = CompressionAlgorithm(value.toInt()); });
    });
    // valueMoved comes only from the user, and setDoubleValue does not emit it, so refresh can
    // position the slider without causing another write.
    connect(m_quality, &DoubleSlider::valueMoved, this,
            [write](double value) { write([&](CompressionParams& c) { c.quality = value; }); });
    connect(m_strength, &DoubleSlider::valueMoved, this,
            [write](double value) { write([&](CompressionParams& c) { c.compressionStrength = value; }); });
    // clicked, unlike toggled, is not emitted by setChecked. With toggled, refresh would write the
    // settings again whenever it changed the box.
    connect(m_progressive, &QCheckBox::clicked, this,
            [write](bool on) { write([&](CompressionParams& c) { c.progressiveJPEG = on; }); });
    connect(&m_settings, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey)) refresh();
    });
    // Must come last, since refresh uses every control and row. The rows also need their parent by
    // then: showing a parentless widget would open it as a window of its own.
    refresh();
}

void SidebarCompress::refresh() {
    const CompressionParams compression = loadStoredSettings(m_settings).compression;
    const CompressionFormat format = compression.format;
    // m_shownFormat starts at -1, so the first refresh only records the format. Later the note
    // closes when the format differs, while a refresh after a quality or algorithm change leaves
    // it open.
    if (m_shownFormat != int(format)) {
        if (m_shownFormat >= 0) closeInfo();
        m_shownFormat = int(format);
    }
    // The format's own table entry decides which rows apply, so a format with other abilities
    // needs a change there and not here.
    const OutputFormat& takes = outputFormat(format);
    m_rows[modeRow]->setVisible(takes.losslessMode);
    m_rows[effortRow]->setVisible(takes.effort);
    m_rows[qualityRow]->setVisible(takes.quality);
    m_rows[progressiveRow]->setVisible(takes.progressive);
    m_rows[algorithmRow]->setVisible(takes.optimisers);

    m_format->setSelection(int(format));
    m_mode->setSelection(int(compression.mode));
    m_algorithm->setSelection(int(compression.algorithm));
    m_progressive->setChecked(compression.progressiveJPEG);
    // While the user holds a handle its position is left alone, so a refresh caused by the drag
    // cannot pull it from under the pointer. The texts beside the sliders still update.
    if (!m_quality->isSliderDown()) m_quality->setDoubleValue(compression.quality);
    if (!m_strength->isSliderDown()) m_strength->setDoubleValue(compression.compressionStrength);
    m_strengthText->setText(QString::fromStdString(compression.compressionStrengthText()));

    // Lossless WebP reuses the quality row and the same stored quality number, but presents it as
    // effort. Label, tooltip, width, alignment and text must therefore all be set in both cases,
    // or the previous mode's wording would stay after a switch.
    const bool lossless = compression.isLosslessWebP();
    m_rows[qualityRow]->label()->setText(lossless ? tr("Effort") : tr("Quality"));
    m_rows[qualityRow]->setToolTip(
        lossless ? tr("Higher effort makes smaller files but takes longer. Every setting keeps the image exactly the same.")
                 : QString());
    // Overrides the width of 40 given at construction, because the effort is shown as a word and
    // needs more room than a percentage.
    m_qualityText->setFixedWidth(lossless ? 56 : 40);
    m_qualityText->setAlignment((lossless ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter);
    m_qualityText->setText(lossless ? QString::fromStdString(compression.losslessEffortText())
                                    : AdjustmentEdits::percentText(compression.quality));

    const QString info = algorithmInfo(compression.algorithm);
    m_infoButton->setToolTip(info);
    m_infoButton->setMessage(info);
}

void SidebarCompress::closeInfo() { m_infoButton->setShowing(false); }

// The filter is installed on the content widget, which gets a Hide event when it is hidden itself
// or when a shown ancestor is. The event is passed on to the base class and not swallowed here.
bool SidebarCompress::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide) closeInfo();
    return EnabledActionItem::eventFilter(watched, event);
}

} // namespace pluff
