#pragma once
// The Watermark section: the strip of watermarks, then the controls of the edited one — "Text",
// "Font" (with the text colour), "Weight" for text watermarks, then "Size", "Inset", "Position"
// and "Opacity". Collapsed until expanded once ("inspectorSectionExpanded.Watermark").
//
// The edited watermark is worked out from the stored settings on every use: the watermark the
// user picked (by id, whatever its kind), else the first placed one, else the first image
// watermark, else a new image watermark without an image that enters the settings with its first
// edit (it keeps its id meanwhile). A picked watermark that no longer exists falls back the same
// way. Every edit reads the stored settings, changes the edited watermark and stores them whole;
// the list's own operations keep the section's `enabled` following whether something draws.
//
// Strip actions: select (a text watermark also puts the keyboard focus into "Text"); add an image
// or text watermark (nothing while five are placed; a new text is "© <full name>", selected in the
// focused field); replace a watermark's image (a text watermark becomes an image one in place);
// duplicate; remove — the last image watermark stays as an empty slot with the same id, its file
// deleted; after a removal the last placed watermark is edited. Unreadable images change nothing.
//
// The inset unit converts with the current image's width (none without an image). The preview is
// drawn again when the watermark settings change or another image becomes current — once the
// events at hand are handled, so a burst of edits (typing, dragging the opacity) draws it once.
// Main thread.

#include "Pluff/Interface/Widgets/InspectorSection.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Watermark/WatermarksParams.h"

#include <QPointer>

#include <optional>
#include <string>

class QLabel;
class QTimer;

namespace pluff {

class DoubleSlider;
class ItemController;
class PluffState;
class RenameTokenEditorController;
class TextTagField;
class UserDefaults;
class WatermarkColorButton;
class WatermarkFontPicker;
class WatermarkFontWeightPicker;
class WatermarkInsetUnitPicker;
class WatermarkNumberField;
class WatermarkPreview;
class WatermarkStrip;

class SidebarWatermark : public EnabledActionItem {
    Q_OBJECT
public:
    // `defaults`: none means the application's settings; `state` gives the icon (none: the light
    // theme's); `items`: the current image (none: no image); `store`: none means the shared one.
    explicit SidebarWatermark(UserDefaults* defaults = nullptr, PluffState* state = nullptr,
                              ItemController* items = nullptr, Watermarks* store = nullptr, QWidget* parent = nullptr);

    WatermarkParams selectedWatermark() const;
    void setSelectedWatermark(const WatermarkParams& watermark);
    const std::string& selectedId() const { return m_selectedId; }

    void select(const std::string& id);
    void add(const Image& image, const QByteArray& bytes, const QString& name);
    void addText();
    void replace(const std::string& id, const Image& image, const QByteArray& bytes, const QString& name);
    void duplicate(const std::string& id);
    void remove(const std::string& id);

    // The labels of the rows shown now, top to bottom.
    QStringList rowTitles() const;
    WatermarkStrip* strip() const { return m_strip; }
    TextTagField* textField() const { return m_text; }
    RenameTokenEditorController* textEditor() const { return m_textEditor; }
    WatermarkFontPicker* fontPicker() const { return m_font; }
    WatermarkColorButton* colorButton() const { return m_color; }
    WatermarkFontWeightPicker* weightPicker() const { return m_weight; }
    WatermarkNumberField* sizeField() const { return m_size; }
    WatermarkNumberField* insetField() const { return m_inset; }
    WatermarkInsetUnitPicker* unitPicker() const { return m_unit; }
    WatermarkPreview* preview() const { return m_preview; }
    DoubleSlider* opacitySlider() const { return m_opacity; }
    QLabel* opacityText() const { return m_opacityText; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WatermarksParams storedWatermarks() const;
    void storeWatermarks(const WatermarksParams& watermarks);
    WatermarkParams edited(const WatermarksParams& watermarks) const;
    void edit(const std::function<void(WatermarkParams&)>& change);
    std::optional<double> imageWidth() const;
    void refresh();
    void refreshPreview(const WatermarksParams& watermarks, bool itemChanged);
    void renderPreview();

    UserDefaults& m_settings;
    Watermarks& m_store;
    QPointer<ItemController> m_items;
    std::string m_selectedId;
    mutable std::optional<WatermarkParams> m_newImageWatermark;
    std::optional<WatermarksParams> m_previewed;
    QTimer* m_previewTimer;
    bool m_previewStale = false; // a render was asked for while the picture was hidden
    RenameTokenEditorController* m_textEditor;
    WatermarkStrip* m_strip;
    TextTagField* m_text;
    WatermarkFontPicker* m_font;
    WatermarkColorButton* m_color;
    WatermarkFontWeightPicker* m_weight;
    WatermarkNumberField* m_size;
    WatermarkNumberField* m_inset;
    WatermarkInsetUnitPicker* m_unit;
    WatermarkPreview* m_preview;
    DoubleSlider* m_opacity;
    QLabel* m_opacityText;
    QLabel* m_sizeCaption;
    std::vector<ActionField*> m_textRows;
    std::vector<ActionField*> m_rows;
};

} // namespace pluff
