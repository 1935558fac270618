#pragma once
// The floating bar over the bottom of the preview, in one of three modes:
// - idle: Zoom Out, Zoom In, the before/after switch, then Crop and Straighten, Rotate Left (Right
//   with Alt) and Highlighter;
// - crop (the crop editor is open): reset, the crop's size, the straightening slider and angle, Done;
// - redact (the highlighter is open): reset to the detected marks, the mark width, the number of
//   marks, Done.
// Redact wins over crop. Return (Enter) acts as Done while an editor is open, anywhere in the
// bar's window. The bar keeps no settings: every control reads and writes the stored settings,
// the item, the zoom, the crop editor's drafts and the redact editor's state.
//
// - The slider snaps to 0 within half a degree and commits the angle once, when released.
// - The size caption shows "→" and the exported size only when that differs from the crop's.
// - The turns, the crop reset and the redact reset are each one step of the given history
//   ("Rotate Left", "Rotate Right", "Reset Crop", "Reset Redactions").
// Main thread.

#include "Pluff/Items/Item.h"
#include "Pluff/Params/ProcessParams.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QShortcut;

namespace pluff {

class CropEditor;
class EditHistory;
class HUDGlyphButton;
class HUDRotateButton;
class HUDSlider;
class InspectorReveal;
class PreviewZoom;
class RedactEditorState;
class UserDefaults;

class PreviewCropHUD : public QWidget {
    Q_OBJECT
public:
    enum class Mode { idle, crop, redact };

    // `reveal` none: the application's. None of the references is owned.
    PreviewCropHUD(UserDefaults& defaults, PreviewZoom& zoom, RedactEditorState& redactEditor,
                   InspectorReveal* reveal = nullptr, QWidget* parent = nullptr);
    ~PreviewCropHUD() override;

    void setItem(std::shared_ptr<Item> item);
    const std::shared_ptr<Item>& item() const { return m_item; }
    // The open crop editor (none: closed); the bar reads and writes its drafts.
    void setCropEditor(CropEditor* editor);
    void setHistory(std::weak_ptr<EditHistory> history) { m_history = std::move(history); }

    Mode mode() const;
    // The straightening angle shown: the editor's draft, else the item's angle.
    double currentAngle() const;
    QString angleText() const;
    QString sizeCaption() const;
    QString resetHelp() const;

    // The actions.
    void openCropEditor();
    void rotate(int degrees);
    void openHighlighter();
    void toggleBeforeAfter();
    void resetCrop();
    void setTilt(double value);
    void commitTilt();
    void resetRedactions();
    void endWidthEdit();
    void closeHighlighter();
    // Done in either editing mode.
    void done();

    // The controls, for tests.
    HUDGlyphButton* zoomOutButton() const { return m_zoomOut; }
    HUDGlyphButton* zoomInButton() const { return m_zoomIn; }
    HUDGlyphButton* beforeAfterButton() const { return m_beforeAfter; }
    HUDGlyphButton* cropButton() const { return m_crop; }
    HUDRotateButton* rotateButton() const { return m_rotate; }
    HUDGlyphButton* highlighterButton() const { return m_highlighter; }
    HUDGlyphButton* resetButton() const { return m_reset; }
    HUDSlider* straightenSlider() const { return m_straighten; }
    HUDSlider* widthSlider() const { return m_width; }
    QLabel* sizeLabel() const { return m_size; }
    QLabel* angleLabel() const { return m_angle; }
    QLabel* countLabel() const { return m_count; }
    HUDGlyphButton* doneButton() const { return m_done; }

    QSize sizeHint() const override;

signals:
    // The bar asks the preview to open (true) or close (false) the crop editor.
    void cropEditingRequested(bool editing);
    void sizeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

public slots:
    // Brings every control up to date.
    void refresh();

private:
    ProcessParams storedSettings() const;
    bool showsBeforeAfter() const;
    bool hasRedactionEdits() const;
    QColor accentColor() const;

    UserDefaults& m_defaults;
    PreviewZoom& m_zoom;
    RedactEditorState& m_redact;
    InspectorReveal* m_reveal;
    std::shared_ptr<Item> m_item;
    QPointer<CropEditor> m_editor;
    std::weak_ptr<EditHistory> m_history;
    int m_editsToken = -1;
    Mode m_shownMode = Mode::idle;

    QHBoxLayout* m_row = nullptr;
    HUDGlyphButton* m_zoomOut = nullptr;
    HUDGlyphButton* m_zoomIn = nullptr;
    HUDGlyphButton* m_beforeAfter = nullptr;
    QWidget* m_divider = nullptr;
    HUDGlyphButton* m_crop = nullptr;
    HUDRotateButton* m_rotate = nullptr;
    HUDGlyphButton* m_highlighter = nullptr;
    HUDGlyphButton* m_reset = nullptr;
    QLabel* m_size = nullptr;
    HUDSlider* m_straighten = nullptr;
    QLabel* m_angle = nullptr;
    HUDSlider* m_width = nullptr;
    QLabel* m_count = nullptr;
    HUDGlyphButton* m_done = nullptr;
    QShortcut* m_return = nullptr;
    QShortcut* m_enter = nullptr;
};

} // namespace pluff
