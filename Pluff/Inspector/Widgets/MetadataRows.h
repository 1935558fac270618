#pragma once
// Pieces the rows of the Metadata section share: captions in the secondary colour, a picker with
// its information button beside it, and the small checkboxes. Main thread.

#include <QLabel>

class QCheckBox;

namespace pluff {

// The width of the label column of every Metadata row.
inline constexpr int metadataLabelWidth = 96;

// A wrapping caption in the secondary colour of the current palette.
class SecondaryCaption : public QLabel {
    Q_OBJECT
public:
    explicit SecondaryCaption(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateColor();
};

// `control` and `button` side by side, 6 pixels apart, centred vertically; the control stretches.
QWidget* besideEachOther(QWidget* control, QWidget* button);

// A checkbox at the small control size; "&" in `text` is shown as it is, not as a shortcut mark.
QCheckBox* smallCheckBox(const QString& text);

} // namespace pluff
