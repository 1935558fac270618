/*
 * Builds the credit line of a photo as runs of text with links. Links pass through
 * `unsplashAttributionURL`, which puts the referral items at the end of the query; the home link
 * is made the same way from the configured web base and is passed in by the caller. The localized
 * credit is cut out of the translated sentence by position, so a translation may put name and
 * service in either order.
 */
#include "Pluff/Unsplash/UnsplashAttribution.h"

#include "Pluff/Unsplash/UnsplashConfiguration.h"

#include <QCoreApplication>
#include <QUrlQuery>

namespace pluff {

QUrl unsplashAttributionURL(const QUrl& link) {
    if (!link.isValid()) return link;
    QUrl decorated = link;
    if (decorated.path().isEmpty()) decorated.setPath(QStringLiteral("/"));
    QUrlQuery query(decorated);
    // Items are read, and later written back, in encoded form, so an escaped "%26" inside a value
    // doesn't turn into a separator.
    QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
    items.removeIf([](const std::pair<QString, QString>& item) {
        return item.first == QLatin1String("utm_source") || item.first == QLatin1String("utm_medium");
    });
    items.append({QStringLiteral("utm_source"), QStringLiteral("pluff")});
    items.append({QStringLiteral("utm_medium"), QStringLiteral("referral")});
    QUrlQuery rebuilt;
    rebuilt.setQueryItems(items);
    // Strict mode takes the text as already encoded and doesn't repair or re-encode it.
    decorated.setQuery(rebuilt.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return decorated.isValid() ? decorated : link;
}

QUrl unsplashHomeURL(const QSettings& settings) {
    const auto web = unsplashWebBaseURL(settings);
    if (!web) return {};
    QUrl root = *web;
    // Only scheme and authority remain of the base; the attribution step then sets the path to
    // "/".
    root.setPath(QString());
    root.setQuery(QString());
    root.setFragment(QString());
    return unsplashAttributionURL(root);
}

CreditText unsplashCreditText(const QString& photographer, const QUrl& profile, const QUrl& home) {
    // One character that stands for the name while positions are measured, so the name's own
    // length and content play no part.
    const QChar placeholder(0xFFFC);
    const QString sentence =
        QCoreApplication::translate("Unsplash", "Photo by %1 on Unsplash",
                                    "Credit for a photo from Unsplash. Placeholder is the photographer. Keep the "
                                    "word Unsplash: it becomes a link.")
            .arg(placeholder);
    // The word is found before the name goes in.
    const qsizetype word = sentence.indexOf(QLatin1String("Unsplash"), 0, Qt::CaseSensitive);
    const qsizetype name = sentence.indexOf(placeholder);
    struct Mark {
        qsizetype at;
        qsizetype length;
        CreditRun run;
    };
    std::vector<Mark> marks;
    // 8 is the length of "Unsplash", 1 that of the placeholder. In the English sentence the name
    // is at 9 and the word at 14, which gives the runs "Photo by ", name, " on ", "Unsplash" and
    // no tail.
    if (word >= 0) marks.push_back({word, 8, {QStringLiteral("Unsplash"), home}});
    if (name >= 0) marks.push_back({name, 1, {photographer, unsplashAttributionURL(profile)}});
    // Cutting moves from left to right, so the marks must be in sentence order, which depends on
    // the translation.
    std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.at < b.at; });
    CreditText credit;
    qsizetype from = 0;
    for (Mark& mark : marks) {
        if (mark.at > from) credit.push_back({sentence.mid(from, mark.at - from), std::nullopt});
        credit.push_back(std::move(mark.run));
        from = mark.at + mark.length;
    }
    if (from < sentence.size()) credit.push_back({sentence.mid(from), std::nullopt});
    return credit;
}

CreditText unsplashShortCreditText(const QString& photographer, const QUrl& profile, const QUrl& home) {
    return {{photographer, unsplashAttributionURL(profile)},
            {QStringLiteral(" / "), std::nullopt},
            {QStringLiteral("Unsplash"), home}};
}

QString plainText(const CreditText& credit) {
    QString text;
    for (const CreditRun& run : credit) text += run.text;
    return text;
}

} // namespace pluff
