#pragma once
// Credits of stock photos: every shown or added photo names its photographer, linked to the
// profile page, and the service, linked to its web site; both links carry the referral items
// "utm_source" = "pluff" and "utm_medium" = "referral", in that order, after the link's own.
//
// A credit is a list of runs of text, each with or without a link; runs without a link carry no
// other meaning. Pure functions; any thread.

#include <QSettings>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace pluff {

struct CreditRun {
    QString text;
    std::optional<QUrl> link;
    bool operator==(const CreditRun&) const = default;
};
using CreditText = std::vector<CreditRun>;

// The link with the referral items: an empty path becomes "/", earlier "utm_source" and
// "utm_medium" items (names compared exactly) give way to the new ones at the end, the other
// items keep their order. An invalid link comes back unchanged. Applying it twice changes nothing
// more.
QUrl unsplashAttributionURL(const QUrl& link);

// The service's web site ("/" with the referral items), from the configured web base; an empty
// link when no web base is permitted.
QUrl unsplashHomeURL(const QSettings& settings);

// "Photo by <name> on Unsplash", localized, with the name linked to the decorated profile link and
// the first "Unsplash" of the sentence itself linked home (so a name holding "Unsplash" never
// takes the home link). A translation without the placeholder or the word leaves that link out.
CreditText unsplashCreditText(const QString& photographer, const QUrl& profile, const QUrl& home);
// "<name> / Unsplash" with the same two links; not localized.
CreditText unsplashShortCreditText(const QString& photographer, const QUrl& profile, const QUrl& home);

// The runs' texts joined.
QString plainText(const CreditText& credit);

} // namespace pluff
