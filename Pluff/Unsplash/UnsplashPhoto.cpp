/*
 * Turns the service's JSON into photos and result pages, writes photos back to JSON, and gives the
 * search options and errors their texts. Decoding runs from the text through parseJson to the
 * from_json overloads, where a missing or malformed required field throws. Each search option has
 * one table row with its API value and its title, and the lookups in both directions read that
 * row. The tables are constant and nothing else is shared between calls.
 */
#include "Pluff/Unsplash/UnsplashPhoto.h"

#include "PluffCore/Base/Log.h"

#include <QCoreApplication>

namespace pluff {

namespace {

// Strict mode rejects malformed links instead of repairing them. Only the form is checked here,
// not the scheme or host; for credits, isCreditLink tests those.
QUrl readLink(const Json& json, const char* key) {
    const std::string text = readRequired<std::string>(json, key);
    QUrl link(QString::fromStdString(text), QUrl::StrictMode);
    if (text.empty() || !link.isValid()) throwDecoding(key, "expected a link");
    return link;
}

// Full encoding keeps spaces and non-ASCII characters percent-encoded, so the text can be read
// again by the strict parse in readLink.
std::string linkText(const QUrl& link) { return link.toString(QUrl::FullyEncoded).toStdString(); }

// The result refers into json, so it must not outlive it.
const Json& requiredObject(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end()) throwDecoding(key, "missing key");
    requireObject(*it, key);
    return *it;
}

// Without a value the key is left out rather than written as null.
void writeOptional(Json& json, const char* key, const std::optional<std::string>& value) {
    if (value) json[key] = *value;
}

// The title is kept untranslated and looked up on each call of translated, so it follows the
// translator installed at that moment.
struct OptionCase {
    const char* api;
    const char* title;
    const char* comment; // none: no translator comment
};

QString translated(const OptionCase& option) {
    return QCoreApplication::translate("Unsplash", option.title, option.comment);
}

// In this table and the two below, row order must match both the enum's numeric values, which
// apiValue and title use as index, and the matching all… array, which caseFor pairs by position. A
// row out of place would silently give another option's text.
constexpr OptionCase orientationCases[] = {
    {"any", "Any", "Unsplash search: photos of any orientation"},
    {"landscape", "Landscape", "Unsplash search: wide photos"},
    {"portrait", "Portrait", "Unsplash search: tall photos"},
    {"squarish", "Square", "Unsplash search: square photos"},
};
constexpr OptionCase sortCases[] = {
    {"relevant", "Relevance", "Unsplash search: sort by best match"},
    {"latest", "Newest", "Unsplash search: sort by most recently uploaded"},
};
constexpr OptionCase colorCases[] = {
    {"any", "Any Color", "Unsplash search: photos of any colour"},
    {"black_and_white", "Black and White", "Unsplash search: black and white photos"},
    {"black", "Black", nullptr},
    {"white", "White", "Unsplash search: mostly white photos"},
    {"yellow", "Yellow", nullptr},
    {"orange", "Orange", nullptr},
    {"red", "Red", nullptr},
    {"purple", "Purple", nullptr},
    {"magenta", "Magenta", nullptr},
    {"green", "Green", nullptr},
    {"teal", "Teal", "Unsplash search: blue-green photos"},
    {"blue", "Blue", nullptr},
};

// Finds the row by exact, case-sensitive text and returns the value at the same position: "latest"
// is row 1 of sortCases, so the answer is all[1]. The static_assert catches a differing number of
// rows, not a differing order.
template <class E, std::size_t N, std::size_t M>
std::optional<E> caseFor(const std::array<E, N>& all, const OptionCase (&cases)[M], std::string_view text) {
    static_assert(N == M);
    for (std::size_t i = 0; i < N; ++i)
        if (text == cases[i].api) return all[i];
    return std::nullopt;
}

} // namespace

// Uses the same keys and nesting as from_json below, so an encoded photo can be decoded again. A
// key changed in one must change in the other.
void to_json(Json& json, const UnsplashPhoto& photo) {
    json = Json::object();
    json["id"] = photo.id;
    json["width"] = photo.width;
    json["height"] = photo.height;
    writeOptional(json, "color", photo.color);
    writeOptional(json, "blur_hash", photo.blurHash);
    writeOptional(json, "alt_description", photo.altDescription);
    json["urls"] = Json{{"raw", linkText(photo.urls.raw)},
                        {"full", linkText(photo.urls.full)},
                        {"regular", linkText(photo.urls.regular)},
                        {"small", linkText(photo.urls.small)},
                        {"thumb", linkText(photo.urls.thumb)}};
    json["links"] = Json{{"html", linkText(photo.links.html)},
                         {"download_location", linkText(photo.links.downloadLocation)}};
    json["user"] = Json{{"name", photo.user.name},
                        {"username", photo.user.username},
                        {"links", Json{{"html", linkText(photo.user.links.html)}}}};
}

void from_json(const Json& json, UnsplashPhoto& photo) {
    requireObject(json, "UnsplashPhoto");
    // Everything is read into a local and moved out at the end, so a throw halfway leaves the
    // caller's photo as it was.
    UnsplashPhoto read;
    read.id = readRequired<std::string>(json, "id");
    read.width = readRequired<long long>(json, "width");
    read.height = readRequired<long long>(json, "height");
    readOptional(json, "color", read.color);
    readOptional(json, "blur_hash", read.blurHash);
    readOptional(json, "alt_description", read.altDescription);
    const Json& urls = requiredObject(json, "urls");
    // These values are assigned by position, so their order must be the order of the struct's
    // members. All of them are QUrl, and the compiler would not notice two swapped.
    read.urls = {readLink(urls, "raw"), readLink(urls, "full"), readLink(urls, "regular"), readLink(urls, "small"),
                 readLink(urls, "thumb")};
    const Json& links = requiredObject(json, "links");
    read.links = {readLink(links, "html"), readLink(links, "download_location")};
    const Json& user = requiredObject(json, "user");
    read.user.name = readRequired<std::string>(user, "name");
    read.user.username = readRequired<std::string>(user, "username");
    read.user.links.html = readLink(requiredObject(user, "links"), "html");
    photo = std::move(read);
}

void from_json(const Json& json, UnsplashSearchResults& results) {
    requireObject(json, "UnsplashSearchResults");
    UnsplashSearchResults read;
    read.total = readRequired<long long>(json, "total");
    read.totalPages = readRequired<long long>(json, "total_pages");
    auto list = json.find("results");
    if (list == json.end()) throwDecoding("results", "missing key");
    if (!list->is_array()) throwDecoding("results", "expected a list");
    read.results.reserve(list->size());
    // A photo that cannot be read is left out, not the page: the others are still shown.
    for (const Json& entry : *list) {
        UnsplashPhoto photo;
        // Only Error is caught, so other exceptions still end the whole decode. If one of 30
        // entries throws it, 29 photos are returned while total and totalPages stay as the service
        // sent them; results.size() can therefore be smaller than the page the service counted.
        try {
            from_json(entry, photo);
        } catch (const Error& error) {
            logs::unsplash().error("Search result skipped: " + std::string(error.what()));
            continue;
        }
        read.results.push_back(std::move(photo));
    }
    results = std::move(read);
}

// Errors from parsing and from decoding both pass to the caller; no half-read photo is returned.
UnsplashPhoto decodeUnsplashPhoto(std::string_view text) {
    UnsplashPhoto photo;
    from_json(parseJson(text), photo);
    return photo;
}

UnsplashSearchResults decodeUnsplashSearchResults(std::string_view text) {
    UnsplashSearchResults results;
    from_json(parseJson(text), results);
    return results;
}

std::string encodeUnsplashPhoto(const UnsplashPhoto& photo) {
    Json json;
    to_json(json, photo);
    return dumpJson(json);
}

// The view points at a string literal in the table, so it stays valid for the life of the program.
// The index is not checked: the value must be one of the enumerators.
std::string_view apiValue(UnsplashOrientation orientation) { return orientationCases[int(orientation)].api; }
std::string_view apiValue(UnsplashSort sort) { return sortCases[int(sort)].api; }
std::string_view apiValue(UnsplashColor color) { return colorCases[int(color)].api; }
QString title(UnsplashOrientation orientation) { return translated(orientationCases[int(orientation)]); }
QString title(UnsplashSort sort) { return translated(sortCases[int(sort)]); }
QString title(UnsplashColor color) { return translated(colorCases[int(color)]); }

std::optional<UnsplashOrientation> unsplashOrientation(std::string_view text) {
    return caseFor(allUnsplashOrientations, orientationCases, text);
}
std::optional<UnsplashSort> unsplashSort(std::string_view text) { return caseFor(allUnsplashSorts, sortCases, text); }
std::optional<UnsplashColor> unsplashColor(std::string_view text) {
    return caseFor(allUnsplashColors, colorCases, text);
}

// Looks the text up in the same "Unsplash" context as the other texts here; without a matching
// translation, the source text itself comes back.
QString unsplashText(const char* text, const char* comment) { return QCoreApplication::translate("Unsplash", text, comment); }

// There is no default case, so a compiler can warn when a new enumerator has no text; a value
// outside the enum gives an empty string.
QString message(UnsplashError error) {
    switch (error) {
    case UnsplashError::unavailable:
        return QCoreApplication::translate("Unsplash", "Unsplash isn’t available right now.",
                                           "Unsplash search: no key, or the key was refused");
    case UnsplashError::busy:
        return QCoreApplication::translate("Unsplash", "Unsplash is busy. Try again in a few minutes.",
                                           "Unsplash search: rate limited");
    case UnsplashError::offline:
        return QCoreApplication::translate("Unsplash", "Couldn’t reach Unsplash. Check your internet connection.",
                                           "Unsplash search: a network error");
    }
    return {};
}

// Unlike message, these names are fixed and do not change with the user's language.
std::string_view caseName(UnsplashError error) {
    switch (error) {
    case UnsplashError::unavailable: return "unavailable";
    case UnsplashError::busy: return "busy";
    case UnsplashError::offline: return "offline";
    }
    return {};
}

} // namespace pluff
