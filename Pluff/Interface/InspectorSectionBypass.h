#pragma once
// The inspector's shared bypass state: which section the pointer is over (the bypass key reads
// it), the last Alt-click solo, and when the settings were last replaced as a whole (a preset
// applied, everything reset). Not observable: changing it redraws nothing. Lives for the process
// and is never saved. Main thread only.

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

namespace pluff {

class InspectorSectionBypass {
public:
    struct Solo {
        QSet<QString> applied;  // the bypassed set the solo wrote
        QSet<QString> previous; // the bypassed set it replaced
    };

    static InspectorSectionBypass& shared();

    std::optional<QString> hoveredID;
    std::optional<Solo> solo;
    QDateTime settingsReplacedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); // "the distant past"

    void pointerEntered(const QString& sectionID) { hoveredID = sectionID; }
    // Clears the hovered section only when it is still this one: a late exit of the section the
    // pointer came from leaves the newer one in place.
    void pointerExited(const QString& sectionID) {
        if (hoveredID == sectionID) hoveredID.reset();
    }
};

} // namespace pluff
