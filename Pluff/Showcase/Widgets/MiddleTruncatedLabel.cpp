#include "Pluff/Showcase/Widgets/MiddleTruncatedLabel.h"

#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"
#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectThumbnails.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Showcase/Widgets/ShowcaseWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <tuple>

namespace pluff {

namespace fs = std::filesystem;
using namespace showcaseparts;

MiddleTruncatedLabel::MiddleTruncatedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString MiddleTruncatedLabel::shownText() const {
    const int room = contentsRect().width();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, room);
}

QSize MiddleTruncatedLabel::minimumSizeHint() const { return {fontMetrics().horizontalAdvance(QStringLiteral("M…M")), QLabel::minimumSizeHint().height()}; }

void MiddleTruncatedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

} // namespace pluff
