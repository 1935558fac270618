#pragma once
// The short-lived notice after a drop replaced the image list: how many images went, and an Undo
// that takes the replacement back while it is still the next step of the window's undo history.
// It goes away 5 s after it was last shown, when dismissed, and whenever the replacement is undone
// or redone. The undo history is never kept alive by the notice. Main thread only.

#include "Pluff/Runtime/Timers.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace pluff {

class EditHistory;

// The undo action name of a replacement, also the title of the replace zone.
std::string replaceImagesActionName();

class ReplaceNotice : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds dismissDelay{5000};

    static ReplaceNotice& shared();
    explicit ReplaceNotice(TimerSource& timers = TimerSource::qt(), QObject* parent = nullptr);
    ~ReplaceNotice() override;

    // None while hidden.
    const std::optional<long long>& replacedCount() const { return m_replacedCount; }
    const std::weak_ptr<EditHistory>& undoManager() const { return m_undoManager; }

    // Shows the count (at least 1) or replaces the one shown, and restarts the 5 s.
    void show(long long replacedCount, std::weak_ptr<EditHistory> undoManager);
    // Hides the notice; on a hidden notice nothing happens and nothing is announced.
    void dismiss();
    // The notice's Undo: one undo when the history still exists, can undo and its next step is
    // the replacement; then the notice is dismissed in every case.
    void undo();
    // Milliseconds until the automatic dismissal; none while hidden.
    std::optional<int> remainingTime() const;

    // "Replaced 5 images".
    static QString message(long long count);

signals:
    void changed();

private:
    std::optional<long long> m_replacedCount;
    std::weak_ptr<EditHistory> m_undoManager;
    std::unique_ptr<SingleShotTimer> m_dismissWork;
};

} // namespace pluff
