#pragma once
// The small pickers of the Watermark section. Each shows one watermark (or its inset unit) and
// reports the changed value; the section stores it and shows it back.
//
// - WatermarkFontPicker: "Font": "System", then every installed family (fontconfig) except those
//   whose names begin with ".", in the file manager's natural order (numbers by value, letter case
//   ignored; equal names keep the font cache's order). A stored family that is not installed shows
//   as "System" while the stored value stays. Choosing a family switches to it keeping the weight
//   as near as it can.
// - WatermarkFontWeightPicker: "Weight": the faces of the watermark's installed font (disabled
//   when the family has one face), or, for the system font and families that are not installed,
//   the nine system weights.
// - WatermarkInsetUnitPicker: "px" or "%", as wide as its titles, with the tooltip "Inset in
//   pixels or as a percentage of the image width".
// - WatermarkColorButton: a colour swatch ("Text Color") opening the colour dialog without an
//   alpha channel; every colour picked there is reported while the dialog is open.
//
// The family list is read once per process. Main thread.

#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "PluffCore/Watermark/WatermarkParams.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QPointer>
#include <QStringList>

namespace pluff {

class WatermarkFontPicker : public InspectorPicker {
    Q_OBJECT
public:
    explicit WatermarkFontPicker(QWidget* parent = nullptr);

    // The installed families in menu order, without "."-names.
    static const QStringList& families();
    // Sorts names in place as the menu lists them (stable).
    static void sortFamilies(QStringList& names);
    static const std::vector<Option>& fontOptions();

    void setWatermark(const WatermarkParams& watermark);

signals:
    void watermarkEdited(const WatermarkParams& watermark);

private:
    WatermarkParams m_watermark;
};

class WatermarkFontWeightPicker : public InspectorPicker {
    Q_OBJECT
public:
    explicit WatermarkFontWeightPicker(QWidget* parent = nullptr);

    void setWatermark(const WatermarkParams& watermark);
    // True while it lists the faces of an installed font (false: the nine system weights).
    bool listsFaces() const { return m_listsFaces; }

signals:
    void watermarkEdited(const WatermarkParams& watermark);

private:
    WatermarkParams m_watermark;
    bool m_listsFaces = false;
};

class WatermarkInsetUnitPicker : public InspectorPicker {
    Q_OBJECT
public:
    explicit WatermarkInsetUnitPicker(QWidget* parent = nullptr);
    void setUnit(WatermarkInsetUnit unit);

signals:
    void unitChosen(WatermarkInsetUnit unit);
};

class WatermarkColorButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit WatermarkColorButton(QWidget* parent = nullptr);

    void setColor(const Color& color);
    Color color() const { return m_color; }
    // The open colour dialog, or none.
    QColorDialog* dialog() const { return m_dialog; }

    QSize sizeHint() const override { return {38, 22}; }

signals:
    void colorEdited(const Color& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openDialog();
    Color m_color;
    QPointer<QColorDialog> m_dialog;
};

} // namespace pluff
