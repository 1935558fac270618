#pragma once
// The Highlighter section and its colour row.
//
// - `SidebarRedact`: Mode (Redact / Highlight; choosing one, also the current one, switches the
//   section on), Color (the highlight colour in highlight mode, the redaction colour in redact
//   mode: two separate colours), Amount (only in redact mode with a blur or pixelate style on
//   offer and chosen; "13%" for 0.125, halves away from zero) and the detection check boxes
//   ("Faces" only while face detection is offered). Every control writes the whole stored settings
//   at once; the rows follow every change of them. Collapsed until expanded once
//   ("inspectorSectionExpanded.Highlighter").
// - `HighlighterColorRow`: six palette swatches (Black, Red, Orange, Yellow, Green, Blue), a
//   divider and a colour-wheel swatch that opens a non-modal colour dialog without alpha. A swatch
//   is selected (ringed) when its colour matches the bound colour within 0.01 per sRGB component,
//   opacity ignored; the wheel is ringed when no palette colour matches. Swatches are sized to
//   the width: diameter between 14 and 22 points with 7-point gaps, the gaps shrinking below 7
//   only once the discs are at 14, and growing once they are at 22.
// Main thread.

#include "Pluff/Interface/Widgets/InspectorSection.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

#include <optional>
#include <vector>

class QCheckBox;
class QColorDialog;
class QLabel;
class QSlider;

namespace pluff {

class ActionField;
class InspectorPicker;
class UserDefaults;

// Within 0.01 on red, green and blue in sRGB; an invalid colour matches nothing.
bool swatchColorsMatch(const QColor& a, const QColor& b);

// The swatch row's sizes for `swatches` discs and `dividers` dividers in `width` points.
struct HighlighterSwatchMetrics {
    double diameter = 14;
    double spacing = 0;
    static HighlighterSwatchMetrics make(int swatches, int dividers, double width);
    static double idealWidth(int swatches, int dividers);
};

class HighlighterSwatch : public QAbstractButton {
    Q_OBJECT
public:
    // `color` none: the colour wheel.
    HighlighterSwatch(std::optional<QColor> color, const QString& name, QWidget* parent = nullptr);
    const std::optional<QColor>& color() const { return m_color; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    std::optional<QColor> m_color;
    bool m_selected = false;
};

class HighlighterColorRow : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString name;
        QColor color;
    };
    static const std::vector<Entry>& palette();
    static bool isPaletteColor(const QColor& color);

    explicit HighlighterColorRow(QWidget* parent = nullptr);
    ~HighlighterColorRow() override;

    QColor color() const { return m_color; }
    // Shows a colour (not an edit).
    void setColor(const QColor& color);
    const std::vector<HighlighterSwatch*>& swatches() const { return m_swatches; }
    HighlighterSwatch* customSwatch() const { return m_custom; }
    // The custom colour's dialog while it is open.
    QColorDialog* colorDialog() const;
    HighlighterSwatchMetrics metrics() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The user picked a colour (sRGB, opaque).
    void colorChosen(const QColor& color);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void openDialog();
    void place();

    QColor m_color;
    std::vector<HighlighterSwatch*> m_swatches;
    HighlighterSwatch* m_custom;
    QPointer<QColorDialog> m_dialog;
    double m_dividerX = 0;
};

class SidebarRedact : public EnabledActionItem {
    Q_OBJECT
public:
    // `defaults`: none means the application's settings.
    explicit SidebarRedact(UserDefaults* defaults = nullptr, QWidget* parent = nullptr);

    // The rows shown now by title ("Mode", "Color", "Amount", "Detect") and the check boxes shown.
    QStringList shownRows() const;
    QStringList shownDetectionBoxes() const;
    InspectorPicker* modePicker() const { return m_mode; }
    HighlighterColorRow* colorRow() const { return m_color; }
    QSlider* amountSlider() const { return m_amount; }
    QLabel* amountLabel() const { return m_amountText; }
    QCheckBox* detectionBox(const QString& label) const;

private:
    void refresh();

    UserDefaults& m_settings;
    InspectorPicker* m_mode;
    HighlighterColorRow* m_color;
    QSlider* m_amount;
    QLabel* m_amountText;
    ActionField* m_amountRow;
    std::vector<QCheckBox*> m_boxes; // Faces, QR & barcodes, Names, Email, Codes, All text
};

} // namespace pluff
