/*
 * Provides the controls that choose a watermark's font, weight, inset unit and text colour. The
 * font and weight pickers keep a copy of the watermark last set; a choice changes one property in
 * a fresh copy and emits that, leaving the stored one as it was until the owner calls setWatermark
 * again. The unit picker and the colour button deal in a single value instead. The colour button
 * differs in that it updates its own colour before it reports an edit.
 */
#include "Pluff/Inspector/Widgets/WatermarkPickers.h"

#include "Pluff/Interface/Widgets/TextStyles.h"
#include "PluffCore/Base/TextSearch.h"
#include "PluffCore/Watermark/WatermarkFonts.h"

#include <QColorDialog>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pluff {

namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

// MARK: - Font

WatermarkFontPicker::WatermarkFontPicker(QWidget* parent) : InspectorPicker(tr("Font"), parent) {
    inspectorControlStyle(*this);
    setOptions(fontOptions());
    setWatermark(m_watermark);
    connect(this, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        WatermarkParams watermark = m_watermark;
        selectFontFamily(watermark, value.toString().toStdString());
        emit watermarkEdited(watermark);
    });
}

// Converts each name to its comparison key once instead of in every comparison. The stable sort
// keeps names that compare as equal in the order they came in.
void WatermarkFontPicker::sortFamilies(QStringList& names) {
    std::vector<std::pair<std::string, QString>> keyed;
    for (const QString& name : names) keyed.emplace_back(name.toStdString(), name);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return compareAsFileNames(a.first, b.first) < 0; });
    names.clear();
    for (auto& [key, name] : keyed) names << name;
}

// Read once, on first use, so fonts installed later do not appear while the program runs. Families
// whose name starts with a dot are left out.
const QStringList& WatermarkFontPicker::families() {
    static const QStringList names = [] {
        QStringList list;
        for (const std::string& family : installedFontFamilies())
            if (!family.starts_with('.')) list << QString::fromStdString(family);
        sortFamilies(list);
        return list;
    }();
    return names;
}

const std::vector<InspectorPicker::Option>& WatermarkFontPicker::fontOptions() {
    static const std::vector<Option> options = [] {
        std::vector<Option> list{{tr("System"), qt(WatermarkParams::systemFontName)}};
        for (const QString& family : families()) list.emplace_back(family, family);
        return list;
    }();
    return options;
}

// A family that is not in the list, for example one missing on this machine, is shown as System.
// Only the display falls back: m_watermark keeps the original name, and nothing is emitted here.
void WatermarkFontPicker::setWatermark(const WatermarkParams& watermark) {
    m_watermark = watermark;
    const QString family = QString::fromStdString(watermark.fontName);
    setSelection(families().contains(family) ? family : qt(WatermarkParams::systemFontName));
}

// MARK: - Weight

WatermarkFontWeightPicker::WatermarkFontWeightPicker(QWidget* parent) : InspectorPicker(tr("Weight"), parent) {
    inspectorControlStyle(*this);
    setWatermark(m_watermark);
    connect(this, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        WatermarkParams watermark = m_watermark;
        // The option values mean different things in the two modes: a face's PostScript name, or
        // an index into allWatermarkFontWeights. m_listsFaces tells which list is shown; in the
        // second mode, value 2 stores the third weight.
        if (m_listsFaces) watermark.fontMember = value.toString().toStdString();
        else watermark.systemFontWeight = allWatermarkFontWeights.at(std::size_t(value.toInt()));
        emit watermarkEdited(watermark);
    });
}

// Rebuilds the options for the watermark's font. If an installed font is found, its own faces are
// listed; otherwise the general weights are. m_listsFaces has to change together with the options,
// because the selection handler reads their values by it.
void WatermarkFontWeightPicker::setWatermark(const WatermarkParams& watermark) {
    m_watermark = watermark;
    const std::optional<WatermarkFont> font = installedWatermarkFont(watermark, 12);
    m_listsFaces = font.has_value();
    std::vector<Option> options;
    if (font) {
        const std::vector<WatermarkFontFace> faces = WatermarkFontFace::faces(*font);
        for (const WatermarkFontFace& face : faces)
            options.emplace_back(QString::fromStdString(face.name), QString::fromStdString(face.postScriptName));
        setOptions(std::move(options));
        setSelection(QString::fromStdString(font->postScriptName));
        // With fewer than two faces there is nothing to choose, so the picker is disabled. The
        // other branch must enable it again, since the same picker serves both kinds of font.
        setEnabled(faces.size() >= 2);
        return;
    }
    for (std::size_t index = 0; index < allWatermarkFontWeights.size(); ++index)
        options.emplace_back(QString::fromStdString(title(allWatermarkFontWeights[index])), int(index));
    setOptions(std::move(options));
    const auto at = std::find(allWatermarkFontWeights.begin(), allWatermarkFontWeights.end(),
                              watermark.systemFontWeight);
    setSelection(int(at - allWatermarkFontWeights.begin()));
    setEnabled(true);
}

// MARK: - Inset unit

WatermarkInsetUnitPicker::WatermarkInsetUnitPicker(QWidget* parent) : InspectorPicker(tr("Inset Unit"), parent) {
    setFont(inspectorControlFont());
    setMinimumHeight(24);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(tr("Inset in pixels or as a percentage of the image width"));
    setOptions({{tr("px"), int(WatermarkInsetUnit::pixels)}, {QStringLiteral("%"), int(WatermarkInsetUnit::percent)}});
    setUnit(WatermarkInsetUnit::pixels);
    // Reports only the unit. The picker holds no inset, so converting the number is left to the
    // receiver.
    connect(this, &InspectorPicker::selectionChosen, this,
            [this](const QVariant& value) { emit unitChosen(static_cast<WatermarkInsetUnit>(value.toInt())); });
}

void WatermarkInsetUnitPicker::setUnit(WatermarkInsetUnit unit) { setSelection(int(unit)); }

// MARK: - Colour

namespace {

QColor toQColor(const Color& color) {
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

} // namespace

WatermarkColorButton::WatermarkColorButton(QWidget* parent) : QAbstractButton(parent) {
    setToolTip(tr("Text Color"));
    setAccessibleName(tr("Color"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &WatermarkColorButton::openDialog);
}

// Setting the current colour again does nothing, so an owner that answers colorEdited by passing
// the same colour back does not disturb the open dialog. For a different colour the dialog's
// signals are blocked, or the change would return through currentColorChanged as if the user had
// made it.
void WatermarkColorButton::setColor(const Color& color) {
    if (color == m_color) return;
    m_color = color;
    if (m_dialog) {
        const QSignalBlocker block(m_dialog);
        m_dialog->setCurrentColor(toQColor(color));
    }
    update();
}

void WatermarkColorButton::openDialog() {
    // One dialog is reused while it is open, and another click just brings it to the front. It
    // deletes itself on close, so this test relies on m_dialog being null afterwards.
    if (!m_dialog) {
        m_dialog = new QColorDialog(toQColor(m_color), this);
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_dialog->setWindowTitle(tr("Text Color"));
        m_dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        connect(m_dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& chosen) {
            // Runs at each change of the dialog's current colour, not just on confirmation. The
            // dialog may deliver a colour in another model such as HSV, hence the conversion;
            // alpha is fixed at 1.
            const QColor rgb = chosen.toRgb();
            m_color = Color::rgba(rgb.redF(), rgb.greenF(), rgb.blueF(), 1);
            update();
            emit colorEdited(m_color);
        });
    }
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void WatermarkColorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the outline inside the widget. For a 40 by 20 button the frame is
    // 39 by 19 at 0.5, and the swatch below is 32 by 12 at 4.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(secondaryTextColor(palette()), 0.5));
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawRoundedRect(frame, 5, 5);
    const QRectF swatch = frame.adjusted(3.5, 3.5, -3.5, -3.5);
    QColor fill = toQColor(m_color);
    // The swatch is painted opaque even if the stored colour has some transparency.
    fill.setAlphaF(1);
    painter.setPen(QPen(QColor(0, 0, 0, 60), 0.5));
    painter.setBrush(fill);
    painter.drawRoundedRect(swatch, 3, 3);
    // Drawn last, so the translucent grey dims both the frame and the swatch.
    if (!isEnabled()) painter.fillRect(rect(), QColor(128, 128, 128, 80));
}

} // namespace pluff
