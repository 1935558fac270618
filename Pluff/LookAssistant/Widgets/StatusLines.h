#pragma once
// The status lines under the look assistant's and the pack generator's controls: a spinner while
// work runs beside the status text, the token usage (hidden while every count is zero), the error
// in red and the notes, each shown only while it has something to say, all as plain text
// (ShownText.h). Errors and notes can be selected and copied.

#include "Pluff/MessagesAPI/LookAssistantClient.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace pluff {

class BusySpinner;

class StatusLines : public QWidget {
    Q_OBJECT
public:
    explicit StatusLines(QWidget* parent = nullptr);

    void show(bool working, const std::string& status, const LookAssistantUsage& usage,
              const std::optional<std::string>& error, const std::string& notes);

    BusySpinner* spinner() const { return m_spinner; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* usageLabel() const { return m_usage; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* notesLabel() const { return m_notes; }

private:
    QWidget* m_statusRow = nullptr;
    BusySpinner* m_spinner = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_usage = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_notes = nullptr;
};

// A caption-sized label in the secondary colour: plain text, wrapping.
QLabel* captionLabel(const QString& text = {}, QWidget* parent = nullptr);
// The small spinning indicator of work in progress.
BusySpinner* smallSpinner(QWidget* parent = nullptr);

} // namespace pluff
