#pragma once
// The channel on which editors ask the inspector to show one of its sections: the section is
// made visible, expanded (its expansion stored under `expandedKey`) and scrolled into view by the
// inspector panel when it exists. The main window listens too: a request while its inspector
// column is closed opens the column and sends the same request again once the panel is there.
//
// A request shows its section at once, panel or not (removes it from the stored hidden
// sections): an editor that has just written its section's values must not have them reset as
// values of a hidden section.
//
// Main thread.

#include "Pluff/Params/Sections.h"

#include <QObject>
#include <QString>

namespace pluff {

struct InspectorRevealRequest {
    QString section;     // a section id: "crop", "redact", …
    QString expandedKey; // "inspectorSectionExpanded." followed by the section title's key
    bool operator==(const InspectorRevealRequest&) const = default;

    // The request that reveals `section` under its stored expansion key.
    static InspectorRevealRequest of(Section section);
};

class UserDefaults;

class InspectorReveal : public QObject {
    Q_OBJECT
public:
    // On the application's settings.
    static InspectorReveal& shared();
    // `defaults`: where the hidden sections are stored; none means the application's settings.
    explicit InspectorReveal(UserDefaults* defaults = nullptr, QObject* parent = nullptr)
        : QObject(parent), m_defaults(defaults) {}

    void request(const InspectorRevealRequest& request);

signals:
    void requested(const pluff::InspectorRevealRequest& request);

private:
    UserDefaults* m_defaults;
};

} // namespace pluff

Q_DECLARE_METATYPE(pluff::InspectorRevealRequest)
