#pragma once
// The Format section: the output format and its encoder's settings, written straight into the
// settings in use. Rows show only where they apply to the stored format:
//
// - "Format" always; "Mode" for WebP; "Effort" (encoder strength) for AVIF; "Quality" for every
//   format with adjustable quality ("Effort" with a word instead of a percentage for lossless
//   WebP); the "Progressive" box for JPEG; "Algorithm" with an information button for PNG.
// - The information button opens a note about the chosen PNG optimiser; it closes on Escape, when
//   the stored format changes and when the section's content is hidden.
// - Expanded until collapsed ("inspectorSectionExpanded.Format"). Main thread.

#include "Pluff/Interface/Widgets/InspectorSection.h"

class QCheckBox;
class QLabel;

namespace pluff {

class ActionField;
class DoubleSlider;
class InfoPopoverButton;
class InspectorPicker;
class PluffState;
class UserDefaults;
enum class CompressionAlgorithm;

class SidebarCompress : public EnabledActionItem {
    Q_OBJECT
public:
    explicit SidebarCompress(UserDefaults* defaults = nullptr, PluffState* state = nullptr, QWidget* parent = nullptr);

    // The note shown for a PNG optimiser.
    static QString algorithmInfo(CompressionAlgorithm algorithm);

    InspectorPicker* formatPicker() const { return m_format; }
    InspectorPicker* modePicker() const { return m_mode; }
    InspectorPicker* algorithmPicker() const { return m_algorithm; }
    DoubleSlider* qualitySlider() const { return m_quality; }
    DoubleSlider* strengthSlider() const { return m_strength; }
    QLabel* qualityText() const { return m_qualityText; }
    QLabel* strengthText() const { return m_strengthText; }
    QCheckBox* progressiveBox() const { return m_progressive; }
    InfoPopoverButton* infoButton() const { return m_infoButton; }
    // The rows in order: Format, Mode, Effort, Quality, Progressive, Algorithm.
    ActionField* row(int index) const { return m_rows[index]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void closeInfo();

    UserDefaults& m_settings;
    ActionField* m_rows[6]{};
    InspectorPicker* m_format;
    InspectorPicker* m_mode;
    InspectorPicker* m_algorithm;
    DoubleSlider* m_quality;
    DoubleSlider* m_strength;
    QLabel* m_qualityText;
    QLabel* m_strengthText;
    QCheckBox* m_progressive;
    InfoPopoverButton* m_infoButton;
    int m_shownFormat = -1;
};

} // namespace pluff
