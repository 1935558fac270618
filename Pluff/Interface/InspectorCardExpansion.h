#pragma once
// Which inspector sections are shown and whether each is expanded: every section container with
// a section identifier registers (identifier → its stored expansion key, its expansion) while it
// exists, so the side panel can collapse or expand all of them by writing the keys. A later
// registration of an identifier replaces the earlier one. Main thread only.

#include <QObject>
#include <QString>

#include <map>

namespace pluff {

struct InspectorCardExpansion {
    QString key;        // "inspectorSectionExpanded." + the untranslated section title
    bool isExpanded = false;
    bool operator==(const InspectorCardExpansion&) const = default;
};

class InspectorCardExpansions : public QObject {
    Q_OBJECT
public:
    static InspectorCardExpansions& shared();

    using Entries = std::map<QString, InspectorCardExpansion>;
    const Entries& entries() const { return m_entries; }

    // `owner` tells registrations of the same identifier apart: only the latest owner's remove
    // takes the entry away.
    void set(const QString& sectionID, const InspectorCardExpansion& expansion, const void* owner);
    void remove(const QString& sectionID, const void* owner);

signals:
    void changed();

private:
    Entries m_entries;
    std::map<QString, const void*> m_owners;
};

// The stored expansion key of a section title.
QString inspectorSectionExpandedKey(const QString& untranslatedTitle);

} // namespace pluff
