/*
 * Lets the user choose how found details are marked or hidden in exported images: mode, colour,
 * amount and the kinds to detect. User actions on the controls go through editRedact, which loads
 * the stored settings, changes the redaction part and stores them; the change signal then runs
 * refresh, which sets the controls from the store. The colour row is a separate widget that knows
 * nothing of the settings: setColor shows a colour, and colorChosen reports a pick. The swatch
 * metrics are plain arithmetic shared by its layout, size hints and height.
 */
#include "Pluff/Inspector/Widgets/SidebarRedact.h"

#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "PluffCore/Base/Values.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QConicalGradient>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace pluff {

namespace {

UserDefaults& orShared(UserDefaults* defaults) { return defaults ? *defaults : UserDefaults::shared(); }

// Starts from freshly loaded settings, so a control changes its own field and leaves what other
// sections have stored. The callback runs before the function returns, so it may capture locals by
// reference.
void editRedact(UserDefaults& defaults, const std::function<void(RedactParams&)>& edit) {
    ProcessParams settings = loadStoredSettings(defaults);
    edit(settings.redact);
    storeSettings(defaults, settings);
}

QColor toQColor(const Color& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }
// Stores the colour as opaque whatever alpha it came with. Colours given in another model, such as
// HSV, are converted to RGB first.
Color fromQColor(const QColor& c) {
    const QColor rgb = c.toRgb();
    return Color::rgba(rgb.redF(), rgb.greenF(), rgb.blueF(), 1);
}

// Has to agree with palette() plus the wheel: metrics, size hints and placement all use this
// number, not the length of the swatch list.
constexpr int swatchCount = 7; // six colours and the wheel
constexpr int dividerCount = 1;

} // namespace

// The tolerance absorbs rounding from 8-bit conversions. One 8-bit step is about 0.0039, so
// components two steps apart (0.0078) still match and three steps apart (0.0118) do not.
bool swatchColorsMatch(const QColor& a, const QColor& b) {
    if (!a.isValid() || !b.isValid()) return false;
    const QColor x = a.toRgb(), y = b.toRgb();
    return std::abs(x.redF() - y.redF()) < 0.01 && std::abs(x.greenF() - y.greenF()) < 0.01 &&
           std::abs(x.blueF() - y.blueF()) < 0.01;
}

// Takes the 1-point dividers off the width, tries 7-point gaps, limits the disc to 14 to 22 and
// gives what is left to the gaps. With 7 discs and 1 divider there are 7 gaps: width 180 gives
// discs of about 18.6 and gaps of 7; width 120 gives 14 and 3; width 250 gives 22 and about 13.6.
// The lower bound on gaps and the n < 2 case avoid dividing by zero.
HighlighterSwatchMetrics HighlighterSwatchMetrics::make(int n, int k, double width) {
    const int gaps = std::max(1, n + k - 1);
    const double w = width - k;
    double d = n < 2 ? w - 7 * gaps : (w - 7.0 * gaps) / n;
    d = std::clamp(d, 14.0, 22.0);
    const double s = (w - n * d) / gaps;
    // Below the width of the smallest discs plus dividers the remainder is negative; the gap then
    // stays 0 and the row is wider than the space given.
    return {d, s > 0 ? s : 0};
}

// The narrowest width that still has 7-point gaps, with discs at 14. For 7 discs and 1 divider
// that is 98 + 1 + 49 = 148.
double HighlighterSwatchMetrics::idealWidth(int n, int k) {
    const int t = n + k;
    return 14.0 * n + k + 7.0 * std::max(0, t - 1);
}

// ---- Swatch ----

HighlighterSwatch::HighlighterSwatch(std::optional<QColor> color, const QString& name, QWidget* parent)
    : QAbstractButton(parent), m_color(std::move(color)) {
    setToolTip(name);
    setAccessibleName(name);
    // Selection is set from outside through setSelected, so a click does not toggle the swatch by
    // itself.
    setCheckable(false);
    setFocusPolicy(Qt::TabFocus);
}

void HighlighterSwatch::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

// Only the circle inscribed in the widget takes clicks. At a side of 28 the radius is 14, so a
// corner, about 19.8 from the centre, is ignored.
bool HighlighterSwatch::hitButton(const QPoint& position) const {
    const QPointF d = QPointF(position) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= width() / 2.0;
}

void HighlighterSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QRectF disc = bounds.adjusted(3, 3, -3, -3);
    if (m_color) {
        p.setBrush(*m_color);
    } else {
        QConicalGradient wheel(disc.center(), 0);
        // Red stands at both ends so that the wheel closes without a visible seam. The stops are
        // spread evenly, here at sixths of the turn.
        const std::vector<QColor> colors{Qt::red, Qt::yellow, Qt::green, Qt::cyan, Qt::blue, QColor(128, 0, 128), Qt::red};
        for (std::size_t i = 0; i < colors.size(); ++i) wheel.setColorAt(double(i) / (colors.size() - 1), colors[i]);
        p.setBrush(wheel);
    }
    p.setPen(Qt::NoPen);
    p.drawEllipse(disc);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.15f), 1));
    // Inset by half the pen width, so the outline stays inside the disc's edge.
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    if (m_selected) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.6f);
        p.setPen(QPen(ring, 2));
        p.drawEllipse(bounds.adjusted(1, 1, -1, -1));
    }
    paintFocusIndication(p, *this, rect());
}

// ---- Colour row ----

const std::vector<HighlighterColorRow::Entry>& HighlighterColorRow::palette() {
    // Built at the first call and kept for the rest of the run, so the names are translated once,
    // at that moment. Orange and yellow are taken from the default redaction and highlight
    // colours, which makes an untouched setting ring a palette swatch.
    static const std::vector<Entry> entries{
        {tr("Black"), QColor::fromRgbF(0, 0, 0)},
        {tr("Red"), QColor::fromRgbF(0.91f, 0.204f, 0.18f)},
        {tr("Orange"), toQColor(RedactAppearance::defaultColor)},
        {tr("Yellow"), toQColor(RedactParams::defaultHighlightColor)},
        {tr("Green"), QColor::fromRgbF(0.298f, 0.788f, 0.369f)},
        {tr("Blue"), QColor::fromRgbF(0.204f, 0.533f, 0.976f)},
    };
    return entries;
}

bool HighlighterColorRow::isPaletteColor(const QColor& color) {
    return std::ranges::any_of(palette(), [&](const Entry& e) { return swatchColorsMatch(e.color, color); });
}

HighlighterColorRow::HighlighterColorRow(QWidget* parent)
    : QWidget(parent), m_custom(new HighlighterSwatch(std::nullopt, tr("Custom Color…"), this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const Entry& entry : palette()) {
        auto* swatch = new HighlighterSwatch(entry.color, entry.name, this);
        // The ring moves before the signal goes out, so listeners already read the new colour from
        // color(). The wheel is not part of m_swatches and has its own handler.
        connect(swatch, &QAbstractButton::clicked, this, [this, color = entry.color] {
            setColor(color);
            emit colorChosen(color);
        });
        m_swatches.push_back(swatch);
    }
    connect(m_custom, &QAbstractButton::clicked, this, &HighlighterColorRow::openDialog);
    setColor(toQColor(RedactAppearance::defaultColor));
}

HighlighterColorRow::~HighlighterColorRow() {
    // The dialog's parent is the window, not this row, so it would outlive the row. The guarded
    // pointer is null if the dialog was closed and deleted before.
    if (m_dialog) m_dialog->deleteLater();
}

// Never emits colorChosen, so refresh can call it without causing a write. The swatches in the
// list have a colour to dereference; the wheel, which has none, is handled separately.
void HighlighterColorRow::setColor(const QColor& color) {
    m_color = color;
    for (HighlighterSwatch* swatch : m_swatches) swatch->setSelected(swatchColorsMatch(*swatch->color(), color));
    m_custom->setSelected(!isPaletteColor(color));
    // The dialog follows only a colour it does not already show (its own conversions differ a little).
    if (m_dialog && !swatchColorsMatch(m_dialog->currentColor(), color)) {
        // Without the blocker the dialog would report this colour as a pick of the user.
        const QSignalBlocker block(m_dialog);
        m_dialog->setCurrentColor(color);
    }
}

QColorDialog* HighlighterColorRow::colorDialog() const { return m_dialog; }

// Reuses an open dialog and brings it to the front. Closing deletes it, which clears m_dialog, so
// the next click builds a new one that starts from the current colour.
void HighlighterColorRow::openDialog() {
    if (!m_dialog) {
        m_dialog = new QColorDialog(m_color, window());
        m_dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        // With no buttons there is nothing to confirm or cancel: picks take effect while the
        // dialog is open.
        m_dialog->setOption(QColorDialog::NoButtons, true);
        m_dialog->setWindowTitle(tr("Custom Color…"));
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& picked) {
            QColor srgb = picked.toRgb();
            srgb.setAlphaF(1);
            // Compares with the last accepted colour, not the last one reported, so small steps of
            // a slow drag add up until they reach 0.01 and pass. setColor then finds the dialog
            // already showing the colour and does not write back to it.
            if (swatchColorsMatch(srgb, m_color)) return;
            setColor(srgb);
            emit colorChosen(srgb);
        });
    }
    m_dialog->setModal(false);
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

HighlighterSwatchMetrics HighlighterColorRow::metrics() const {
    return HighlighterSwatchMetrics::make(swatchCount, dividerCount, width());
}

// Gives 148 by 20: the ideal width, and the 14-point disc with 3 points of margin above and below.
QSize HighlighterColorRow::sizeHint() const {
    const double ideal = HighlighterSwatchMetrics::idealWidth(swatchCount, dividerCount);
    return {int(std::ceil(ideal)), heightForWidth(int(std::ceil(ideal)))};
}

// The width with all gaps at 0: 7 × 14 + 1 = 99.
QSize HighlighterColorRow::minimumSizeHint() const { return {swatchCount * 14 + dividerCount, 20}; }

int HighlighterColorRow::heightForWidth(int width) const {
    return int(std::ceil(HighlighterSwatchMetrics::make(swatchCount, dividerCount, width).diameter + 6));
}

// x follows the discs' edges, while each swatch widget reaches 3 points further on every side for
// its ring. At width 148 the palette discs start at 0, 21 and so on to 105, the divider is at 126,
// and the wheel starts at 134 and ends at 148.
void HighlighterColorRow::place() {
    const HighlighterSwatchMetrics m = metrics();
    double x = 0;
    const double side = m.diameter + 6;
    const double top = (height() - side) / 2;
    auto putSwatch = [&](HighlighterSwatch* swatch) {
        swatch->setGeometry(QRectF(x - 3, top, side, side).toAlignedRect());
        x += m.diameter + m.spacing;
    };
    for (HighlighterSwatch* swatch : m_swatches) putSwatch(swatch);
    m_dividerX = x;
    x += 1 + m.spacing;
    putSwatch(m_custom);
    // The divider is painted by the row itself, so moving the swatches alone would not redraw it.
    update();
}

void HighlighterColorRow::resizeEvent(QResizeEvent*) { place(); }

void HighlighterColorRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Qualified because the static palette() of this class hides the widget's own.
    QColor divider = QWidget::palette().color(QPalette::WindowText);
    divider.setAlphaF(0.55f * 0.35f);
    p.fillRect(QRectF(m_dividerX, (height() - 14) / 2.0, 1, 14), divider);
}

// ---- Section ----

SidebarRedact::SidebarRedact(UserDefaults* defaults, QWidget* parent)
    : EnabledActionItem(SectionLayout::title(Section::redact), tr("Mark up or hide text, codes and other details"),
                        QStringLiteral("highlighter"), new QWidget, nullptr, defaults, parent),
      m_settings(orShared(defaults)), m_mode(new InspectorPicker(tr("Highlighter mode"))),
      m_color(new HighlighterColorRow), m_amount(new QSlider(Qt::Horizontal)), m_amountText(new QLabel) {
    QWidget* content = contentArea()->layout()->itemAt(0)->widget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);

    inspectorControlStyle(*m_mode);
    m_mode->setOptions({{tr("Redact"), int(RedactMode::redact)}, {tr("Highlight"), int(RedactMode::highlight)}});
    layout->addWidget(new ActionField(tr("Mode"), 96, m_mode));
    layout->addWidget(new ActionField(tr("Color"), 96, m_color));

    auto* amount = new QWidget;
    auto* amountLayout = new QHBoxLayout(amount);
    amountLayout->setContentsMargins(0, 0, 0, 0);
    // One slider step is 0.001 of the amount: position 125 stores 0.125.
    m_amount->setRange(0, 1000);
    inspectorControlStyle(*m_amount); // the wheel scrolls the panel unless the slider has focus
    m_amount->setFixedHeight(20);
    m_amount->setAccessibleName(tr("Amount"));
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() - 2);
    m_amountText->setFont(caption);
    // A fixed width keeps the slider from changing length as the text goes from one digit to
    // three.
    m_amountText->setFixedWidth(29);
    m_amountText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    amountLayout->addWidget(m_amount, 1);
    amountLayout->addWidget(m_amountText);
    m_amountRow = new ActionField(tr("Amount"), 96, amount);
    layout->addWidget(m_amountRow);

    auto* boxes = new QWidget;
    auto* boxLayout = new QVBoxLayout(boxes);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(4);
    using Field = bool RedactParams::*;
    // The order must match the list of values in refresh, which pairs them with the boxes by index
    // and takes box 0 to be "Faces".
    const std::vector<std::tuple<QString, Field, QString>> kinds{
        {tr("Faces"), &RedactParams::detectFaces, {}},
        {tr("QR & barcodes"), &RedactParams::detectCodes, {}},
        {tr("Names"), &RedactParams::detectNames, {}},
        {tr("Email"), &RedactParams::detectEmails, {}},
        {tr("Codes"), &RedactParams::detectCodesText,
         tr("Serial numbers, product keys, one-time codes, card numbers, IBANs, order and tracking numbers")},
        {tr("All text"), &RedactParams::detectAllText, {}},
    };
    for (const auto& [label, field, help] : kinds) {
        auto* box = new QCheckBox(shownMenuText(label));
        // Holds the plain label, independent of what shownMenuText makes of the visible text.
        // detectionBox and shownDetectionBoxes identify the boxes by it.
        box->setAccessibleName(label);
        box->setFont(inspectorControlFont());
        box->setToolTip(help);
        connect(box, &QCheckBox::clicked, this,
                [this, field = field](bool on) { editRedact(m_settings, [&](RedactParams& r) { r.*field = on; }); });
        boxLayout->addWidget(box);
        m_boxes.push_back(box);
    }
    auto* detect = new ActionField(tr("Detect"), 96, boxes, Qt::AlignTop);
    layout->addWidget(detect);

    connect(m_mode, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        // Choosing a mode, also the current one, switches the section on.
        editRedact(m_settings, [&](RedactParams& r) {
            r.mode = RedactMode(value.toInt());
            r.enabled = true;
        });
    });
    connect(m_color, &HighlighterColorRow::colorChosen, this, [this](const QColor& color) {
        // The mode is read from the settings just loaded, so the pick goes to the colour of the
        // mode in force, and the other mode's colour stays.
        editRedact(m_settings, [&](RedactParams& r) {
            (r.mode == RedactMode::highlight ? r.highlightColor : r.appearance.color) = fromQColor(color);
        });
    });
    // valueChanged also fires when code sets the slider, which is why refresh has to block it.
    connect(m_amount, &QSlider::valueChanged, this, [this](int value) {
        editRedact(m_settings, [&](RedactParams& r) { r.appearance.amount = value / 1000.0; });
    });
    connect(&m_settings, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey)) refresh();
    });
    refresh();
}

// Expects the label as translated in the interface; null when no box has it.
QCheckBox* SidebarRedact::detectionBox(const QString& label) const {
    for (QCheckBox* box : m_boxes)
        if (box->accessibleName() == label) return box;
    return nullptr;
}

QStringList SidebarRedact::shownRows() const {
    QStringList rows{QStringLiteral("Mode"), QStringLiteral("Color")};
    // isHidden tells whether the row itself was hidden, so the answer is also right while the
    // section is collapsed or not on screen. The titles returned are not translated.
    if (!m_amountRow->isHidden()) rows << QStringLiteral("Amount");
    rows << QStringLiteral("Detect");
    return rows;
}

QStringList SidebarRedact::shownDetectionBoxes() const {
    QStringList shown;
    for (QCheckBox* box : m_boxes)
        if (!box->isHidden()) shown << box->accessibleName();
    return shown;
}

void SidebarRedact::refresh() {
    const RedactParams redact = loadStoredSettings(m_settings).redact;
    const bool highlight = redact.mode == RedactMode::highlight;
    m_mode->setSelection(int(redact.mode));
    m_color->setColor(toQColor(highlight ? redact.highlightColor : redact.appearance.color));
    const RedactStyle style = redact.appearance.style;
    // A style that is not available on this system hides the row as well, even though it stays
    // stored.
    m_amountRow->setVisible(!highlight && isAvailable(style) && style != RedactStyle::solid);
    {
        // Otherwise merely showing a value would store it again, rounded to the slider's steps:
        // 0.1234 would become 0.123.
        const QSignalBlocker block(m_amount);
        m_amount->setValue(int(std::lround(std::clamp(redact.appearance.amount, 0.0, 1.0) * 1000)));
    }
    // The text shows the stored amount without the slider's limits: 1.5 puts the slider at its end
    // but reads as 150 percent. The wide clamp keeps the product within 64 bits (1e12 × 100 =
    // 1e14), and an infinite or undefined amount shows a dash.
    const double amount = redact.appearance.amount;
    m_amountText->setText(std::isfinite(amount)
                              ? QString::fromStdString(
                                    percentText(std::int64_t(std::llround(std::clamp(amount, -1e12, 1e12) * 100))))
                              : QStringLiteral("\u2014"));
    const std::vector<bool> values{redact.detectFaces,  redact.detectCodes,     redact.detectNames,
                                   redact.detectEmails, redact.detectCodesText, redact.detectAllText};
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        const QSignalBlocker block(m_boxes[i]);
        m_boxes[i]->setChecked(values[i]);
    }
    // The hidden box is still filled from the settings, so hiding it changes no stored value.
    m_boxes[0]->setVisible(RedactParams::supportsFaces);
}

} // namespace pluff
