/*
 * Turns the two stored comma-separated texts into the list of section ids to show. order() merges
 * the stored order with the default one, hidden() gives the hidden set, and visible() filters the
 * first by the second. moved() computes a new order and leaves storing it to the caller, while
 * setHidden() reads and writes the defaults itself.
 */
#include "Pluff/Inspector/SectionLayout.h"

#include "Pluff/Runtime/UserDefaults.h"

#include <algorithm>

namespace pluff::SectionLayout {

namespace {

QStringList pieces(const QString& stored) { return stored.split(QLatin1Char(','), Qt::SkipEmptyParts); }

} // namespace

const QStringList& defaultOrder() {
    static const QStringList ids = [] {
        QStringList order;
        for (Section section : {Section::compress, Section::location, Section::rename, Section::resize, Section::crop,
                                Section::rotate, Section::effects, Section::borders, Section::redact,
                                Section::watermark, Section::adjustments, Section::privacy})
            order.append(QString::fromLatin1(sectionID(section)));
        return order;
    }();
    return ids;
}

const QList<QStringList>& legacyOrders() {
    static const QList<QStringList> orders{
        {"compress", "location", "rotate", "crop", "resize", "adjustments", "effects", "borders", "watermark",
         "redact", "privacy", "alttext", "rename"},
        {"compress", "location", "rename", "resize", "crop", "rotate", "adjustments", "effects", "borders",
         "watermark", "redact", "privacy"}};
    return orders;
}

QString title(Section section) { return QString::fromLatin1(sectionRow(section).title); }

QString title(const QString& id) {
    const SectionRow* row = findSection(id.toStdString());
    return row ? QString::fromLatin1(row->title) : QString();
}

// An unknown id counts as hideable, so visible() does not force it into view.
bool canHide(const QString& id) {
    const SectionRow* row = findSection(id.toStdString());
    return !row || row->hideable;
}

QStringList order(const QString& stored) {
    const QStringList& defaults = defaultOrder();
    QStringList result;
    for (const QString& id : pieces(stored)) {
        if (defaults.contains(id) && !result.contains(id)) result.append(id);
    }
    for (const QStringList& legacy : legacyOrders()) {
        // The earlier order is reduced to the ids that were stored, so a text without some
        // sections can still match: "compress,rename,resize" follows the second one and is
        // cleared. An empty result matches at once, and clearing it changes nothing.
        QStringList followed;
        for (const QString& id : legacy) {
            if (result.contains(id)) followed.append(id);
        }
        if (followed == result) {
            result.clear();
            break;
        }
    }
    for (qsizetype i = 0; i < defaults.size(); ++i) {
        const QString& id = defaults[i];
        if (result.contains(id)) continue;
        // An id stays at the end when none of its followers is present. For a stored
        // "crop,compress", "location" finds "crop" as its first present follower and goes before
        // it, giving "location,crop,compress".
        qsizetype at = result.size();
        for (qsizetype j = i + 1; j < defaults.size(); ++j) {
            const qsizetype found = result.indexOf(defaults[j]);
            if (found >= 0) {
                at = found;
                break;
            }
        }
        result.insert(at, id);
    }
    return result;
}

QSet<QString> hidden(const QString& stored) {
    const QStringList list = pieces(stored);
    return QSet<QString>(list.begin(), list.end());
}

QString hiddenText(const QSet<QString>& hidden) {
    QStringList list(hidden.begin(), hidden.end());
    // A QSet has no fixed iteration order; unsorted, equal sets could give different texts, and
    // setHidden() would store them as changes.
    std::sort(list.begin(), list.end());
    return list.join(QLatin1Char(','));
}

QStringList visible(const QStringList& order, const QSet<QString>& hidden, bool showEffects, bool showBorders) {
    QStringList result;
    for (const QString& id : order) {
        if (hidden.contains(id) && canHide(id)) continue;
        if (id == QLatin1String(sectionID(Section::effects)) && !showEffects) continue;
        if (id == QLatin1String(sectionID(Section::borders)) && !showBorders) continue;
        result.append(id);
    }
    return result;
}

std::optional<QStringList> moved(const QStringList& order, const QString& dragged, const QString& target) {
    if (dragged == target) return std::nullopt;
    const qsizetype from = order.indexOf(dragged);
    const qsizetype to = order.indexOf(target);
    if (from < 0 || to < 0) return std::nullopt;
    QStringList result = order;
    result.removeAt(from);
    // `to` was taken before the removal, which gives both drop rules: in a,b,c,d dragging a onto c
    // gives b,c,a,d, and dragging d onto b gives a,d,b,c.
    result.insert(to, dragged);
    return result;
}

bool setHidden(UserDefaults& defaults, const QString& id, bool hide) {
    if (!canHide(id)) return false;
    const QString storedText = defaults.value(QString::fromLatin1(hiddenKey)).toString();
    QSet<QString> set = hidden(storedText);
    if (hide) set.insert(id);
    else set.remove(id);
    const QString text = hiddenText(set);
    if (text == storedText) return false;
    defaults.setValue(QString::fromLatin1(hiddenKey), text);
    return true;
}

} // namespace pluff::SectionLayout
