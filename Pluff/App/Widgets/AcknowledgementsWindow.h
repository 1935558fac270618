#pragma once
// The Acknowledgements window: the open-source components the application contains
// (Acknowledgement.h), a searchable list on the left and the chosen one on the right with its
// name, copyright, licence, what it includes, a link to its home and the full licence text.
//
// - AcknowledgementsController::show() builds the window when there is none (640 × 460, at least
//   480 × 300), reading the list afresh; an open window is only brought forward (not moved, not
//   read again). Its frame is saved under the setting "Acknowledgements" whenever it moves or
//   resizes and restored when the window is built again, also after a restart; without a saved
//   frame the window is centred. Closing it drops it with its search and selection.
// - The list keeps the file's order; entries with a parent are indented 14 pixels. The first
//   entry is selected when the window opens. The search filters on every keystroke (see
//   filteredAcknowledgements); a selection the search hides stays in the detail.
// - The licence text is read each time an entry is shown, never cached; another entry starts at
//   the top of its text. Links open only when they are http(s) pages with a host.
//
// Main thread.

#include "Pluff/App/Acknowledgement.h"
#include "Pluff/Interface/Widgets/EscapeClosableWindow.h"

#include <QPointer>
#include <QSplitter>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QScrollArea;

namespace pluff {

class UserDefaults;

inline constexpr const char* acknowledgementsFrameKey = "Acknowledgements";

struct AcknowledgementsOptions {
    QString folder = Acknowledgement::defaultFolder();
    UserDefaults* defaults = nullptr;                // none: the shared settings
    std::function<void(const QUrl&)> openURL;        // none: the desktop's browser
};

// The right-hand side: the header and the licence text of one entry, or nothing.
class AcknowledgementDetail : public QWidget {
    Q_OBJECT
public:
    AcknowledgementDetail(QString folder, std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);

    void setAcknowledgement(const std::optional<Acknowledgement>& entry);
    const std::optional<Acknowledgement>& acknowledgement() const { return m_entry; }

    QLabel* titleLabel() const { return m_title; }
    QLabel* linkLabel() const { return m_link; }
    QLabel* licenseLabel() const { return m_license; }
    QScrollArea* licenseScroll() const { return m_scroll; }

private:
    QString m_folder;
    std::function<void(const QUrl&)> m_openURL;
    std::optional<Acknowledgement> m_entry;
    QWidget* m_content;
    QLabel* m_title;
    QLabel* m_copyright;
    QLabel* m_licenseName;
    QLabel* m_includes;
    QLabel* m_link;
    QScrollArea* m_scroll;
    QLabel* m_license;
};

class AcknowledgementsView : public QSplitter {
    Q_OBJECT
public:
    AcknowledgementsView(std::vector<Acknowledgement> acknowledgements, QString folder,
                         std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);

    const std::vector<Acknowledgement>& acknowledgements() const { return m_all; }
    const std::vector<Acknowledgement>& filtered() const { return m_filtered; }
    std::optional<Acknowledgement> selected() const;
    const QString& selection() const { return m_selection; }
    void setSelection(const QString& name);
    QString search() const;
    void setSearch(const QString& text);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    AcknowledgementDetail* detail() const { return m_detail; }
    // The left indent of a row: 14 for an entry with a parent, else 0.
    static int rowIndent(const Acknowledgement& entry) { return entry.parent ? 14 : 0; }

private:
    void refilter();

    std::vector<Acknowledgement> m_all;
    std::vector<Acknowledgement> m_filtered;
    QString m_selection;
    QLineEdit* m_search;
    QListWidget* m_list;
    AcknowledgementDetail* m_detail;
};

class AcknowledgementsController : public QObject {
    Q_OBJECT
public:
    static AcknowledgementsController& shared();

    explicit AcknowledgementsController(AcknowledgementsOptions options = {}, QObject* parent = nullptr);
    ~AcknowledgementsController() override;

    void show();
    EscapeClosableWindow* window() const { return m_window; }
    AcknowledgementsView* view() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UserDefaults& defaults() const;

    AcknowledgementsOptions m_options;
    QPointer<EscapeClosableWindow> m_window;
};

} // namespace pluff
