#pragma once
// The number field of the Watermark section's size and inset rows: a whole-number field, 44 wide
// and right-aligned, over a length. It shows the length rounded (halves away from zero: 20.5
// shows 21); every text that reads as a number is written at once, limited to the range (typing
// 2500 into 0…2000 writes 2, 25, 250, then 2000, and the field then shows 2000); while focused,
// Up and Down write the shown number plus or minus one, limited the same way. Main thread.

#include "Pluff/Interface/Widgets/NativeControls.h"

namespace pluff {

class WatermarkNumberField : public IntField {
    Q_OBJECT
public:
    WatermarkNumberField(qint64 minimum, qint64 maximum, QWidget* parent = nullptr);

    void setRange(qint64 minimum, qint64 maximum);
    // The stored length changed elsewhere.
    void setLength(double length);

signals:
    void lengthEdited(double length);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void write(qint64 value);
    qint64 m_minimum;
    qint64 m_maximum;
};

} // namespace pluff
