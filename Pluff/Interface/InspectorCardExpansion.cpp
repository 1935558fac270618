/*
 * Keeps the expansion entry and the latest owner for each section identifier, and signals when an
 * entry changes or goes.
 */
#include "Pluff/Interface/InspectorCardExpansion.h"

namespace pluff {

InspectorCardExpansions& InspectorCardExpansions::shared() {
    static InspectorCardExpansions instance;
    return instance;
}

void InspectorCardExpansions::set(const QString& sectionID, const InspectorCardExpansion& expansion,
                                  const void* owner) {
    // Recorded even when the expansion is equal and nothing is signalled: if B registers the same
    // state after A, A's later remove() must no longer match.
    m_owners[sectionID] = owner;
    auto it = m_entries.find(sectionID);
    if (it != m_entries.end() && it->second == expansion) return;
    m_entries[sectionID] = expansion;
    emit changed();
}

void InspectorCardExpansions::remove(const QString& sectionID, const void* owner) {
    auto it = m_owners.find(sectionID);
    if (it == m_owners.end() || it->second != owner) return;
    m_owners.erase(it);
    m_entries.erase(sectionID);
    emit changed();
}

QString inspectorSectionExpandedKey(const QString& untranslatedTitle) {
    return QStringLiteral("inspectorSectionExpanded.") + untranslatedTitle;
}

} // namespace pluff
