#pragma once
// Trying effects on the current image: the effect preview strip (square tiles of the current
// image with each effect, in three columns that scroll, or one row) and the page the main window
// shows while a downloadable effect pack is previewed (its download, then the image with the
// chosen effect beside a side panel holding the pack's strip). Main thread.
//
// - A tile renders through its own ImagePreviewGenerator: the item's grid image (the placeholder
//   picture without one) scaled to twice the tile's height, with the effect at full intensity. It
//   asks when first shown and when the current item changes, never for a size change alone.
// - The strip keeps its own choice and the owner's in step: a click sets both and plays the tap
//   sound; a choice from outside is taken unless it names the same effect.
// - The page follows its preview model: the download view (text, the download's progress in the
//   application's progress style, Cancel) until the pack is decoded; it grows and fades out while the pack is prepared; the image and side panel once it is
//   ready. A failure after the fade-out brings the download view back, so "Download Failed" shows.
// - Its image pane follows the central model: the drop card while the list is empty, else the
//   current image with the chosen effect while the split preview is open, over a strip of the
//   list's images (StripBar, the theme's strip height) each with the chosen effect, the current
//   one selected (a click makes another current; "+" adds images), else the bare background.

#include "Pluff/Effects/ImagePreviewGenerator.h"
#include "Pluff/Inspector/EffectBrowser.h"
#include "Pluff/Inspector/SectionBypassActions.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace pluff {

class DragSession;
class DropImagesPlaceholder;
class EffectPackPreviewModel;
class EffectsPreviewSettings;
class ItemController;
class Model;
class PluffProgressStyle;
class StripBar;

// What a tile's generator renders.
struct PreviewData {
    Image image;
    std::shared_ptr<const Effect> effect;
    double intensity = 1;
    double height = 0; // points; the render is twice as high in pixels
};
// The tile's render: the image scaled by height / its height × 2, then the effect. None for an
// empty image or a zero height.
std::optional<Image> renderSidebarPreview(const PreviewData& data);

// One tile: an effect, or None (no effect).
class SidebarEffectView : public QAbstractButton {
    Q_OBJECT
public:
    SidebarEffectView(EffectPtr effect, ItemController* items, QWidget* parent = nullptr);
    const EffectPtr& effect() const { return m_effect; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The tile's generator; none for the None tile.
    const ImagePreviewGenerator<PreviewData>* generator() const { return m_generator.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void feed();
    EffectPtr m_effect;
    QPointer<ItemController> m_items;
    std::unique_ptr<ImagePreviewGenerator<PreviewData>> m_generator;
    bool m_selected = false;
    bool m_fed = false;
};

class SidebarStrip : public QWidget {
    Q_OBJECT
public:
    SidebarStrip(Qt::Orientation axis, ItemController* items, SoundPlayerFunction play = {}, QWidget* parent = nullptr);

    // The tile side for a width: (width − 20) / 3.
    static double tileSide(double width) { return (width - 20) / 3; }

    void setEffects(std::vector<EffectPtr> effects);
    void setFilter(const QString& filter);
    void setShowsNone(bool showsNone);
    // The owner's choice changed (none: None).
    void setSelectedEffect(const EffectPtr& effect);
    const EffectPtr& selection() const { return m_selection; }
    // The tiles in order (None first when offered).
    std::vector<SidebarEffectView*> tiles() const { return m_tiles; }

signals:
    // The strip's choice changed by a click (none: None).
    void selectionChanged(const pluff::EffectPtr& effect);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void layOut();
    void choose(const EffectPtr& effect);

    Qt::Orientation m_axis;
    QPointer<ItemController> m_items;
    SoundPlayerFunction m_play;
    std::vector<EffectPtr> m_effects;
    QString m_filter;
    bool m_showsNone = false;
    EffectPtr m_selection;
    QScrollArea* m_scroll;
    QWidget* m_content;
    std::vector<SidebarEffectView*> m_tiles;
};

// The current item's picture with the preview's effect, rendered off the main thread.
class ImagePreview : public QWidget {
    Q_OBJECT
public:
    ImagePreview(ItemController* items, EffectsPreviewSettings* effects, QWidget* parent = nullptr);
    const ImagePreviewGenerator<PreviewData>& generator() const { return m_generator; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void feed();
    QPointer<ItemController> m_items;
    QPointer<EffectsPreviewSettings> m_effects;
    ImagePreviewGenerator<PreviewData> m_generator;
};

// The page of a pack preview, on the central model's preview item and previewed effect, its drop
// card drawing `session`. `close(cancelOnly)` ends the preview: Cancel passes true.
class EffectPackPreviewView : public QWidget {
    Q_OBJECT
public:
    EffectPackPreviewView(EffectPackPreviewModel& model, Model& central, DragSession& session,
                          std::function<void(bool cancelOnly)> close, SoundPlayerFunction play = {},
                          QWidget* parent = nullptr);

    QLabel* statusText() const { return m_text; }
    QPushButton* cancelButton() const { return m_cancel; }
    QWidget* downloadView() const { return m_download; }
    QWidget* previewRow() const { return m_row; }
    QWidget* spinner() const { return m_spinner; }
    SidebarStrip* strip() const { return m_strip; }
    // The image pane's two contents; at most one of them is shown.
    ImagePreview* imagePreview() const { return m_image; }
    DropImagesPlaceholder* dropPlaceholder() const { return m_placeholder; }
    QString sidePanelTitle() const;
    // The download's progress picture (the application's progress style): its fraction and opacity.
    PluffProgressStyle* progressView() const { return m_progress; }
    double progressFraction() const;
    double progressOpacity() const;
    // The strip of the list's images under the image, and what its "+" does.
    StripBar* imageStrip() const { return m_images; }
    void setAddImagesAction(std::function<void()> action);
    // The download view's scale (its fade-out grows it to 3); its opacity is its graphics effect's.
    double downloadZoom() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void followCentral();

    QPointer<EffectPackPreviewModel> m_model;
    QPointer<Model> m_central;
    QPointer<ItemController> m_items;
    QPointer<EffectsPreviewSettings> m_effects;
    std::function<void(bool)> m_close;
    QWidget* m_download;
    QLabel* m_text;
    PluffProgressStyle* m_progress;
    QPushButton* m_cancel;
    QWidget* m_spinner;
    QWidget* m_row;
    ImagePreview* m_image;
    StripBar* m_images = nullptr;
    QWidget* m_imageColumn = nullptr;
    DropImagesPlaceholder* m_placeholder;
    QWidget* m_section = nullptr;
    SidebarStrip* m_strip;
    bool m_fadedOut = false;
    bool m_started = false;
};

} // namespace pluff
