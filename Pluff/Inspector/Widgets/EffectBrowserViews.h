#pragma once
// The effect browser's views: live thumbnails (EffectPreview), the painted list or grid of
// effect cells (EffectList), the "[" / "]" step keys (EffectStepKeyFilter), and the Effects and
// Borders sections built on them. The rules they follow are EffectBrowser's. Main thread.
//
// - EffectPreview: the current item's grid image (the placeholder picture without an item) with
//   the effect drawn over it once its thumbnail is ready, through a renderer on the shared cache of
//   100 thumbnails. None never renders; an edited effect renders its own cells again; a new
//   current item, or a new grid image of it, asks again.
// - EffectList: sections with full-width headers, cells in three (grid) or two (list) columns;
//   only cells that are painted get a preview. Hover, selection, star (shown for favourites or
//   under the pointer), context menu and tool tips; a click chooses and plays the tap sound.
//   Each cell is an accessible button named after its effect, whose favourite toggle is a named
//   action ("Add to Favorites" / "Remove from Favorites") in place of the star.
// - The step key filter acts on "[" and "]" pressed in the list's active window, not with Ctrl
//   or Meta, not while a modal window or popup is open, not while a text field has the focus.

#include "Pluff/Inspector/EffectBrowser.h"
#include "Pluff/Inspector/SectionBypassActions.h"
#include "Pluff/Interface/Sounds.h"
#include "Pluff/Interface/Widgets/InspectorSection.h"

#include "PluffCore/Image/Image.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPainter;
class QToolButton;

namespace pluff {

class DoubleSlider;
class EffectThumbnailRenderer;
class EffectsController;
class InspectorPicker;
class ItemController;
class PluffState;
class UserDefaults;

// The picture effect previews work on without a current image, as shown and as an image.
QImage effectPlaceholderPicture();
Image effectPlaceholderSource();
// The picture under an effect: the current item's grid image, else the placeholder.
QImage effectBasePicture(const ItemController* items);
// The effect tap sound through `play` (none: the interface sounds).
void playEffectTap(const SoundPlayerFunction& play);
// Fills `target` with `image`, keeping its aspect ratio (cropping the overflow).
void drawFilled(QPainter& painter, const QRectF& target, const QImage& image);

// How a square effect tile looks: its name, the corner radius (0 for borders), the selection
// band (its own radius when given, an inner line when asked) and the name band along the bottom.
struct EffectTileLook {
    QString name;
    qreal radius = 0;
    bool selected = false;
    bool nameBand = false;
    std::optional<qreal> bandRadius;
    bool innerLine = false;
};
// Draws a tile: its shadow, the base picture and the rendered picture over it filled into the
// square, the name band, the theme's outline, and the selection band.
void paintEffectTile(QPainter& painter, const QRectF& square, const QImage& base, const std::optional<QImage>& overlay,
                     const EffectTileLook& look, const QPalette& palette, const QFont& font);

class EffectPreview : public QObject {
    Q_OBJECT
public:
    EffectPreview(EffectPtr effect, ItemController* items, QObject* parent = nullptr);
    ~EffectPreview() override;

    // Asks for the thumbnail of that side length (points) when the key changed, or always with
    // `force`. Without an effect, or with a size of 0 or less, nothing is asked.
    void request(double points, bool force = false);
    // The picture under the effect, and the rendered thumbnail when it is ready.
    QImage base() const;
    std::optional<QImage> thumbnail() const;
    // The key of the thumbnail asked for last.
    std::optional<std::string> key() const;
    const EffectPtr& effect() const { return m_effect; }

signals:
    void changed();

private:
    EffectPtr m_effect;
    QPointer<ItemController> m_items;
    std::unique_ptr<EffectThumbnailRenderer> m_renderer;
    double m_points = 0;
    mutable std::optional<QImage> m_thumbnail;
    int m_gridImageToken = 0;
};

class EffectList : public QWidget {
    Q_OBJECT
public:
    struct Config {
        std::vector<EffectPtr> effects;
        std::string selectedID; // empty: None
        std::string filter;
        EffectListStyle style = EffectListStyle::grid;
        PackList packs;
        std::map<std::string, std::string> packNames;
        bool showsNone = true;
        std::set<std::string> favoriteIDs;
        std::function<void(const EffectPtr&)> toggleFavorite; // none: no stars
        std::optional<QString> emptyMessage;
        QString scrollIDPrefix;
    };

    EffectList(ItemController* items, std::function<void(const EffectPtr&)> choose, SoundPlayerFunction play,
               QWidget* parent = nullptr);
    ~EffectList() override;
    void setConfig(Config config);
    const Config& config() const { return m_config; }
    const std::vector<EffectCellSection>& cellSections() const { return m_sections; }

    // Where a cell lies (by its id), for tests and for scrolling it into view.
    std::optional<QRect> cellRect(const std::string& cellID) const;
    QRect starRect(const QRect& cell) const;
    // Scrolls the enclosing scroll area so the cell shows.
    void revealCell(const std::string& cellID);
    // The previews made so far (only for cells that were painted).
    const std::map<std::string, std::unique_ptr<EffectPreview>>& previews() const { return m_previews; }
    std::optional<std::string> hoveredID() const { return m_hovered; }

    // The cells in reading order, what each says, and what a click or the star does; the
    // accessibility elements of the cells go through these.
    std::vector<EffectCell> cells() const;
    QString cellName(const EffectCell& cell) const;
    QString cellToolTip(const EffectCell& cell) const;
    bool isSelected(const EffectCell& cell) const;
    bool offersFavorite(const EffectCell& cell) const;
    bool isFavorite(const EffectCell& cell) const;
    void activate(const EffectCell& cell);
    void toggleFavorite(const EffectCell& cell);
    static QString favoriteTitle(bool favorite);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Placed {
        EffectCell cell;
        QRect rect;
    };
    struct Header {
        QString title;
        QRect rect;
    };
    void layOut(int width, std::vector<Placed>* cells, std::vector<Header>* headers, QRect* message) const;
    const Placed* cellAt(const QPoint& point) const;
    EffectPreview& preview(const EffectCell& cell);
    double thumbnailPoints(const QRect& cell) const;
    void paintCell(QPainter& painter, const Placed& placed);

    QPointer<ItemController> m_items;
    std::function<void(const EffectPtr&)> m_choose;
    SoundPlayerFunction m_play;
    Config m_config;
    std::vector<EffectCellSection> m_sections;
    std::vector<Placed> m_cells;
    std::map<std::string, std::unique_ptr<EffectPreview>> m_previews;
    std::optional<std::string> m_hovered;
    friend class EffectListAccessible;
    std::map<std::string, unsigned> m_accessibleCells; // cell id → registered accessibility element
};

// Calls `step(forward)` for "]" (true) and "[" (false) pressed in `anchor`'s active window; the
// key is used only when `step` answers true.
class EffectStepKeyFilter : public QObject {
    Q_OBJECT
public:
    EffectStepKeyFilter(QWidget* anchor, std::function<bool(bool forward)> step);
    ~EffectStepKeyFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_anchor;
    std::function<bool(bool)> m_step;
};

// Services of the Effects and Borders sections; none of each means the shared one.
struct EffectSectionParts {
    UserDefaults* defaults = nullptr;
    EffectsController* effects = nullptr;
    ItemController* items = nullptr;
    FavoriteEffects* favorites = nullptr;
    SoundPlayerFunction play; // none: the interface sounds
};

class SidebarEffects : public EnabledActionItem {
    Q_OBJECT
public:
    explicit SidebarEffects(EffectSectionParts parts, QWidget* parent = nullptr);

    QToolButton* styleToggle() const { return m_style; }
    InspectorPicker* packPicker() const { return m_packPicker; }
    QLineEdit* searchField() const { return m_search; }
    DoubleSlider* intensitySlider() const { return m_intensity; }
    QWidget* intensityRow() const { return m_intensityRow; }
    QString intensityText() const;
    EffectList* list() const { return m_list; }
    // "The chosen effect isn’t in any loaded pack…", shown while the settings name such an effect.
    QLabel* missingNote() const { return m_missing; }
    // The step of the "[" and "]" keys; true when it was used.
    bool step(bool forward);

private:
    void refresh();
    PackList packs() const;

    EffectSectionParts m_parts;
    QToolButton* m_style;
    InspectorPicker* m_packPicker;
    QLineEdit* m_search;
    QWidget* m_intensityRow;
    DoubleSlider* m_intensity;
    QWidget* m_intensityText;
    QLabel* m_missing;
    EffectList* m_list;
};

class SidebarBorders : public EnabledActionItem {
    Q_OBJECT
public:
    explicit SidebarBorders(EffectSectionParts parts, QWidget* parent = nullptr);

    QToolButton* styleToggle() const { return m_style; }
    QLineEdit* searchField() const { return m_search; }
    EffectList* list() const { return m_list; }
    QLabel* missingNote() const { return m_missing; }

private:
    void refresh();

    EffectSectionParts m_parts;
    QToolButton* m_style;
    QLineEdit* m_search;
    QLabel* m_missing;
    EffectList* m_list;
};

} // namespace pluff
