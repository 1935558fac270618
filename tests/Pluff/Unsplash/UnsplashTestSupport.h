/*
 * Builds the JSON replies that tests serve in place of the photo service's own. A test makes photo
 * objects one at a time, may then change or erase keys in them, and wraps the list in a page with
 * its totals. The helpers share no state, so a caller may edit what it gets.
 */
#pragma once
// Photo records as the service writes them, for the stock-photo tests.

#include "PluffCore/Base/Json.h"

#include <QString>

#include <string>
#include <vector>

namespace pluff::test {

// "p" and 3 give "p3".
inline std::string numbered(std::string prefix, int n) {
    prefix += std::to_string(n);
    return prefix;
}

// One photo object in the service's JSON form, with links under `imageBase` and `apiBase`, and
// keys the records do not know at every level.
inline Json unsplashPhotoJson(const std::string& id, const QString& imageBase = QStringLiteral("https://images.unsplash.com"),
                              const QString& apiBase = QStringLiteral("https://api.unsplash.com"),
                              const std::string& name = "Ada Lovelace", const std::string& username = "ada") {
    const std::string image = imageBase.toStdString();
    // The id goes into the image paths, the page links and the user's id, so requests can be told
    // apart by photo: "p3" gives "/photo-p3?w=200" for the thumbnail and
    // "/photos/p3/download?ixid=x" for the download report. The html links stay on unsplash.com
    // whatever bases are passed.
    return Json{{"id", id},
                {"slug", "ignored-" + id},
                {"width", 4000},
                {"height", 3000},
                {"color", "#0c2640"},
                {"blur_hash", "LFC$yHwc8^$yIAS$%M%00KxukYIp"},
                {"alt_description", "a photo called " + id},
                {"likes", 12},
                {"urls", Json{{"raw", image + "/photo-" + id + "?ixid=raw"},
                              {"full", image + "/photo-" + id + "?ixid=full&fm=jpg"},
                              {"regular", image + "/photo-" + id + "?w=1080"},
                              {"small", image + "/photo-" + id + "?w=400"},
                              {"thumb", image + "/photo-" + id + "?w=200"},
                              {"small_s3", image + "/s3/" + id}}},
                {"links", Json{{"self", apiBase.toStdString() + "/photos/" + id},
                               {"html", "https://unsplash.com/photos/" + id},
                               {"download", "https://unsplash.com/photos/" + id + "/download"},
                               {"download_location", apiBase.toStdString() + "/photos/" + id + "/download?ixid=x"}}},
                {"user", Json{{"id", "u-" + id},
                              {"name", name},
                              {"username", username},
                              {"links", Json{{"html", "https://unsplash.com/@" + username}, {"photos", "x"}}},
                              {"profile_image", Json{{"small", "y"}}}}}};
}

// The totals are not worked out from `photos`: by default they claim 100 results on 4 pages
// however many are given, so a caller that wants a single page passes its own.
inline Json unsplashPageJson(const std::vector<Json>& photos, long long total = 100, long long totalPages = 4) {
    return Json{{"total", total}, {"total_pages", totalPages}, {"results", photos}};
}

} // namespace pluff::test
