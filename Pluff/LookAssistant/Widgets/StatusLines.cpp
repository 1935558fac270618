/*
 * Builds a small stack of text rows once and afterwards changes only their text and visibility.
 * The constructor lays out the status, usage, error and notes rows with captionLabel() and
 * smallSpinner(), then show() brings them all in line with its arguments. No earlier values are
 * merged in, so a caller passes the whole state on each call, and a row whose value is empty
 * disappears.
 */
#include "Pluff/LookAssistant/Widgets/StatusLines.h"

#include "Pluff/Interface/Widgets/BusySpinner.h"
#include "Pluff/Interface/Widgets/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pluff {

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText); // names and the service's texts among them
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

BusySpinner* smallSpinner(QWidget* parent) { return new BusySpinner(14, parent); }

StatusLines::StatusLines(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Created without a parent, like the labels below: addWidget() gives each to the widget that
    // owns the layout, which then deletes it.
    m_statusRow = new QWidget;
    auto* row = new QHBoxLayout(m_statusRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_spinner = smallSpinner(), 0, Qt::AlignVCenter);
    row->addWidget(m_status = captionLabel(), 1);
    column->addWidget(m_statusRow);
    column->addWidget(m_usage = captionLabel());
    m_usage->setToolTip(tr("In: full-price input, including cache writes. Cached: input read from the cache at a "
                           "tenth of the price. Out: output, including thinking."));
    column->addWidget(m_error = captionLabel());
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    // captionLabel() draws with the PlaceholderText role, so the red set for WindowText shows only
    // once the role is switched too.
    m_error->setPalette(red);
    m_error->setForegroundRole(QPalette::WindowText);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_notes = captionLabel());
    m_notes->setForegroundRole(QPalette::WindowText);
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    show(false, {}, {}, std::nullopt, {});
}

// The name hides QWidget::show(), so code holding a StatusLines makes the widget itself visible
// with setVisible(true).
void StatusLines::show(bool working, const std::string& status, const LookAssistantUsage& usage,
                       const std::optional<std::string>& error, const std::string& notes) {
    m_statusRow->setVisible(working || !status.empty());
    m_spinner->setVisible(working);
    // Replies, errors and names in them are the service's text: shown as plain text.
    setShownText(*m_status, QString::fromStdString(status));
    // One non-zero count is enough: no input but 1200 in cacheRead still shows the line.
    const bool counted = usage.input || usage.cacheWrite || usage.cacheRead || usage.output;
    m_usage->setVisible(counted);
    m_usage->setText(QString::fromStdString(usage.summary()));
    m_error->setVisible(error.has_value());
    setShownText(*m_error, QString::fromStdString(error.value_or("")));
    m_notes->setVisible(!notes.empty());
    setShownText(*m_notes, QString::fromStdString(notes));
}

} // namespace pluff
