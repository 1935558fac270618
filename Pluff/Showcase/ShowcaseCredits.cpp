/*
 * Reads photo credits out of a Markdown table, giving a map from file name to photographer and
 * source; lines that don't form a credit are skipped without an error.
 */
#include "Pluff/Showcase/ShowcaseCredits.h"

#include <QString>
#include <QRegularExpression>
#include <QStringList>

namespace pluff {

std::map<std::string, ShowcaseCredit> parseShowcaseCredits(std::string_view text) {
    std::map<std::string, ShowcaseCredit> credits;
    const QString all = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // Every kind of line end: LF, CR, CR LF, VT, FF, NEL, LS and PS.
    static const QRegularExpression lineEnds(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    for (const QString& line : all.split(lineEnds, Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1Char('|'))) continue;
        QStringList fields;
        // Empty pieces go before trimming, so a second cell of spaces keeps its place, while "||"
        // drops a cell and moves the later ones forward.
        for (const QString& piece : line.split(QLatin1Char('|'), Qt::SkipEmptyParts)) fields << piece.trimmed();
        if (fields.size() < 4 || !fields[3].startsWith(QLatin1String("http"))) continue;
        QString photographer = fields[2];
        if (photographer.startsWith(QLatin1Char('['))) {
            const qsizetype close = photographer.indexOf(QLatin1Char(']'));
            // In "[Ana Ruiz](…" the bracket closes at 9, so 8 characters are taken from 1. Without
            // a closing bracket the text stays as it is.
            if (close > 0) photographer = photographer.mid(1, close - 1);
        }
        credits[fields[0].toStdString()] = {photographer.toStdString(), fields[3].toStdString()};
    }
    return credits;
}

} // namespace pluff
