#include "Pluff/PackEditor/Widgets/PackEditorViews.h"

#include "Pluff/PackEditor/PackEditorModel.h"
#include "Pluff/Interface/Widgets/ImageDrop.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "PluffCore/Resize/ResizeImage.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QMimeData>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

namespace pluff {

PackEditorLabel::PackEditorLabel(const QString& title, QWidget* parent) : QLabel(title, parent) {
    setFixedWidth(150);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
}

// MARK: Rounded outline

OutlineButton::OutlineButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void OutlineButton::setSymbol(const char* symbol, bool trailing) {
    m_symbol = symbol;
    m_trailing = trailing;
    updateGeometry();
    update();
}

QSize OutlineButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int symbol = m_symbol ? metrics.height() : 0;
    const int gap = m_symbol && !text().isEmpty() ? 4 : 0;
    return {20 + metrics.horizontalAdvance(text()) + gap + symbol, 10 + metrics.height()};
}

void OutlineButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = palette().color(QPalette::PlaceholderText);
    outline.setAlphaF(isDown() ? 0.9f : 0.5f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    painter.setPen(ink);
    const QFontMetrics metrics(font());
    const int symbolSide = m_symbol ? metrics.height() : 0;
    const int gap = m_symbol && !text().isEmpty() ? 4 : 0;
    QRect content = rect().adjusted(10, 5, -10, -5);
    QRect symbolRect;
    if (m_symbol) {
        symbolRect = QRect(m_trailing ? content.right() - symbolSide + 1 : content.left(),
                           content.top() + (content.height() - symbolSide) / 2, symbolSide, symbolSide);
        if (m_trailing) content.setRight(symbolRect.left() - gap);
        else content.setLeft(symbolRect.right() + 1 + gap);
        painter.drawPixmap(symbolRect, symbolPixmap(m_symbol, symbolRect.size(), ink, devicePixelRatioF()));
    }
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, text());
}

// MARK: Checkerboard and preview

QPainterPath checkerboardPath(const QRectF& rect, int rows, int columns) {
    QPainterPath path;
    if (rows <= 0 || columns <= 0) return path;
    const double cellHeight = rect.height() / rows;
    const double cellWidth = rect.width() / columns;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if ((r + c) % 2 == 0)
                path.addRect(QRectF(rect.x() + c * cellWidth, rect.y() + r * cellHeight, cellWidth, cellHeight));
    return path;
}

std::optional<QImage> previewImage(const std::optional<Image>& image) {
    if (!image || image->isEmpty()) return std::nullopt;
    try {
        // The square is 128 points; 256 pixels serve a screen of twice the density.
        const double longer = double(std::max(image->width(), image->height()));
        const Image small = longer > 256 ? resize(*image, 1, 256 / longer) : *image;
        QImage converted = toQImage(small);
        if (converted.isNull()) return std::nullopt;
        return converted;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

PreviewSquare::PreviewSquare(QWidget* parent) : QWidget(parent) {
    setFixedSize(128 + 12, 128 + 12); // room for the shadow
    setAcceptDrops(true);
}

void PreviewSquare::setImage(std::optional<QImage> image) {
    m_image = std::move(image);
    update();
}

void PreviewSquare::showImageOf(std::shared_ptr<const Bytes> bytes) {
    const int generation = ++m_generation;
    m_hasNoBytes = !bytes || bytes->empty();
    if (m_hasNoBytes) return setImage(std::nullopt);
    ++m_decoding;
    QPointer<PreviewSquare> self(this);
    OperationQueue::effects().addOperation([self, generation, bytes = std::move(bytes)] {
        std::optional<QImage> image;
        try {
            image = previewImage(Image::load(*bytes));
        } catch (const std::exception&) {
        }
        runOnMainThread([self, generation, image = std::move(image)]() mutable {
            if (!self) return;
            --self->m_decoding;
            if (generation == self->m_generation) self->setImage(std::move(image));
        });
    });
}

void PreviewSquare::setDropHandlers(Dropped dropped, Refused refused) {
    m_dropped = std::move(dropped);
    m_refused = std::move(refused);
}

void PreviewSquare::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(6, 4, 128, 128);
    for (int i = 4; i > 0; --i) { // a soft black shadow, 2 points down
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 14));
        painter.drawRoundedRect(square.translated(0, 2).adjusted(-i, -i, i, i), i, i);
    }
    painter.fillRect(square, QColor(211, 211, 211));
    painter.fillPath(checkerboardPath(square, 16, 16), Qt::white);
    if (m_image) {
        QSizeF fitted = QSizeF(m_image->size()).scaled(square.size(), Qt::KeepAspectRatio);
        const QRectF target(square.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, *m_image);
    } else {
        const QRectF symbol(square.center() - QPointF(24, 24), QSizeF(48, 48));
        const char* name = m_hasNoBytes && m_emptySymbol ? m_emptySymbol : "exclamationmark.triangle";
        painter.drawPixmap(symbol.toRect(), symbolPixmap(name, symbol.size().toSize(), QColor(60, 60, 60), devicePixelRatioF()));
    }
}

void PreviewSquare::dragEnterEvent(QDragEnterEvent* event) {
    if (!ImageDrop::droppedFile(*event->mimeData())) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void PreviewSquare::dragMoveEvent(QDragMoveEvent* event) {
    if (!ImageDrop::droppedFile(*event->mimeData())) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void PreviewSquare::dropEvent(QDropEvent* event) {
    if (!drop(*event->mimeData())) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

bool PreviewSquare::drop(const QMimeData& data) {
    const std::optional<QString> file = ImageDrop::droppedFile(data);
    if (!file) return false;
    ++m_inFlight;
    QPointer<PreviewSquare> self(this);
    OperationQueue::effects().addOperation([self, path = *file] {
        // 0: read; 1: too large or no regular file.
        int refusal = 0;
        std::optional<Bytes> bytes;
        const QFileInfo info(path);
        if (info.exists() && (!info.isFile() || info.size() > maxDropFileBytes)) {
            refusal = 1;
        } else if (QFile file(path); file.open(QIODevice::ReadOnly)) {
            const QByteArray read = file.read(maxDropFileBytes + 1);
            if (read.size() > maxDropFileBytes) refusal = 1;
            else bytes = Bytes(read.begin(), read.end());
        }
        runOnMainThread([self, refusal, bytes = std::move(bytes), name = info.fileName()]() mutable {
            if (!self) return;
            --self->m_inFlight;
            if (refusal) {
                if (self->m_refused)
                    self->m_refused(QCoreApplication::translate("PackEditor", "“%1” is larger than 100 MB or is no "
                                                                              "regular file, so it was not used.")
                                        .arg(name));
                return;
            }
            if (self->m_dropped) self->m_dropped(std::move(bytes));
        });
    });
    return true;
}

QWidget* packEditorDivider(Qt::Orientation orientation) {
    auto* line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

void connectImportButton(QPushButton& button, PackEditorModel& model,
                         void (*present)(std::function<void(ImportPanelResult)>, QWidget*),
                         void (PackEditorModel::*completed)(const ImportPanelResult&)) {
    QPointer<PackEditorModel> alive(&model);
    const auto answer = [alive, completed](const ImportPanelResult& result) {
        if (alive) (alive.data()->*completed)(result);
    };
    // Files in one panel, or a folder (every file in it, every level down) in another.
    auto* menu = new QMenu(&button);
    menu->setObjectName(QStringLiteral("importMenu"));
    menu->addAction(QCoreApplication::translate("PackEditor", "Files…"), &button,
                    [&button, present, answer] { present(answer, button.window()); });
    menu->addAction(QCoreApplication::translate("PackEditor", "Folder…"), &button,
                    [&button, answer] { presentImportFolderPanel(answer, button.window()); });
    button.setMenu(menu);
}

QVBoxLayout* addRowList(QVBoxLayout& column, QLabel& note) {
    note.setObjectName(QStringLiteral("importNote"));
    note.setContentsMargins(10, 0, 10, 6);
    note.hide();
    column.addWidget(&note);
    column.addWidget(packEditorDivider());
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 6, 10, 6);
    rows->addStretch();
    scroll->setWidget(list);
    column.addWidget(scroll, 1);
    return rows;
}

QString leftOutNote(int tooLarge) {
    if (tooLarge <= 0) return {};
    return tooLarge == 1 ? QCoreApplication::translate("PackEditor", "1 file over 100 MB was left out.")
                         : QCoreApplication::translate("PackEditor", "%1 files over 100 MB were left out.").arg(tooLarge);
}

void showLeftOutNote(QLabel& label, int tooLarge) {
    label.setText(leftOutNote(tooLarge));
    label.setVisible(tooLarge > 0);
}

} // namespace pluff
