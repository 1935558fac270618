#pragma once
// The channel on which editors ask the inspector to show one of its sections: the section is
// made visible, expanded (its expansion stored under `expandedKey`) and scrolled into view by the
// inspector panel when it exists. The main window listens too: a request while its inspector
// column is closed opens the column and sends the same request again once the panel is there.
//
// Main thread.

#include <QObject>
#include <QString>

namespace pluff {

struct InspectorRevealRequest {
    QString section;     // a section id: "crop", "redact", …
    QString expandedKey; // "inspectorSectionExpanded." followed by the section title's key
    bool operator==(const InspectorRevealRequest&) const = default;
};

class InspectorReveal : public QObject {
    Q_OBJECT
public:
    static InspectorReveal& shared();
    using QObject::QObject;

    void request(const InspectorRevealRequest& request) { emit requested(request); }

signals:
    void requested(const pluff::InspectorRevealRequest& request);
};

} // namespace pluff

Q_DECLARE_METATYPE(pluff::InspectorRevealRequest)
