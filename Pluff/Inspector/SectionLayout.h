#pragma once
// Which inspector sections the side panel shows and in what order.
//
// - The sections, their ids, titles (untranslated keys) and whether they can be hidden are the
//   rows of Pluff/Params/Sections.h; an id that names no section has no title.
// - The order is stored under "inspectorSectionOrder" as ids joined by "," (empty pieces and
//   unknown ids ignored when read, a repeated id read once). A stored order that follows one of
//   the two earlier default orders counts as not customised. Ids missing from the stored order
//   are put back just before the first id that follows them in the default order.
// - The hidden ids are stored under "inspectorHiddenSections", sorted and joined by ",".
//
// Plain functions; the two storing ones run on the main thread.

#include "Pluff/Params/Sections.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pluff {

class UserDefaults;

namespace SectionLayout {

inline constexpr const char* orderKey = "inspectorSectionOrder";
inline constexpr const char* hiddenKey = "inspectorHiddenSections";

const QStringList& defaultOrder();
// The two earlier default orders.
const QList<QStringList>& legacyOrders();
// The untranslated title of a section; the empty text for an unknown id.
QString title(Section section);
QString title(const QString& id);
bool canHide(const QString& id);

// The merged order of every known id.
QStringList order(const QString& stored);
QSet<QString> hidden(const QString& stored);
QString hiddenText(const QSet<QString>& hidden);
// The shown ids: not hidden (or never hidden), effects only with an effect pack, borders only
// with a border pack.
QStringList visible(const QStringList& order, const QSet<QString>& hidden, bool showEffects, bool showBorders);
// The order after dragging `dragged` onto `target`: a section moved down lands just after the
// target, one moved up just before it. None when the ids are equal or either is unknown.
std::optional<QStringList> moved(const QStringList& order, const QString& dragged, const QString& target);

// Shows or hides a section in the stored hidden set; a never-hidden id changes nothing. Answers
// whether the stored set changed. (Resetting a hidden section's values is the panel's business.)
bool setHidden(UserDefaults& defaults, const QString& id, bool hide);

} // namespace SectionLayout
} // namespace pluff
