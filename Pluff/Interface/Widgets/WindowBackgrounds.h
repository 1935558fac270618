#pragma once
// How window toolbars and scrolling areas look, one place for every window:
//
// - applyWindowToolbarBackground: the toolbar is drawn opaque in the window colour, and, when
//   asked, a hairline separator 1 pixel high and as wide as the toolbar lies along its bottom
//   edge, in the separator colour at half opacity; it takes no mouse input.
// - applyTransparentScrollBackground: the scroll area draws no background of its own, so it shows
//   what lies behind it, and its scroll bars are overlays: a grey rounded thumb over a clear
//   track, without arrow buttons. No style sheet, so a change of appearance reaches its widgets.
// - VisualEffectView: a panel of translucent window material (the About window's background),
//   drawn the same whether its window is active or not.
//
// Colours come from the palette when drawn, so all of it follows a change of appearance.
// Main thread.

#include <QWidget>

class QAbstractScrollArea;
class QToolBar;

namespace pluff {

// The separator colour of window chrome for a palette: the window text at a quarter opacity.
QColor separatorColor(const QPalette& palette);

void applyWindowToolbarBackground(QToolBar& toolbar, bool showsSeparator);
void applyTransparentScrollBackground(QAbstractScrollArea& area);

class VisualEffectView : public QWidget {
    Q_OBJECT
public:
    enum class Material { windowBackground, sidebar, headerView };
    enum class BlendingMode { behindWindow, withinWindow };

    explicit VisualEffectView(Material material = Material::windowBackground,
                              BlendingMode blendingMode = BlendingMode::behindWindow, QWidget* parent = nullptr);

    Material material() const { return m_material; }
    BlendingMode blendingMode() const { return m_blendingMode; }
    void setMaterial(Material material);
    void setBlendingMode(BlendingMode mode);
    // The colour the material is drawn in under the current palette.
    QColor materialColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Material m_material;
    BlendingMode m_blendingMode;
};

} // namespace pluff
