#pragma once
// What the stock-photo service returns, in the service's own JSON form: photos and one page of
// search results, the three search options and the three failures of the feature.
//
// - Decoding is strict: a required key that is missing or null, a value of the wrong type or a
//   link that is not a URL fails the whole record, and one failing photo fails the whole page
//   (pluff::Error("decodingFailed", …)). Optional texts that are missing or null are absent. Keys
//   not listed here are ignored at every level.
// - Encoding writes the same keys in the same order; an absent optional writes no key. The same
//   form travels with photos dragged out of the search window.
// - Plain values; equality takes every field. Any thread.

#include "PluffCore/Base/Json.h"

#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

struct UnsplashPhoto {
    struct URLs {
        QUrl raw;
        QUrl full; // the rendition a download takes
        QUrl regular;
        QUrl small;
        QUrl thumb;
        bool operator==(const URLs&) const = default;
    };
    struct Links {
        QUrl html;             // the photo's page
        QUrl downloadLocation; // "download_location": requested when the photo is used
        bool operator==(const Links&) const = default;
    };
    struct User {
        struct Links {
            QUrl html; // the photographer's profile page
            bool operator==(const Links&) const = default;
        };
        std::string name;     // display name, used in credits
        std::string username; // account name
        Links links;
        bool operator==(const User&) const = default;
    };

    std::string id; // the photo's identity
    long long width = 0;
    long long height = 0;
    std::optional<std::string> color;
    std::optional<std::string> blurHash;       // "blur_hash"
    std::optional<std::string> altDescription; // "alt_description"
    URLs urls;
    Links links;
    User user;

    bool operator==(const UnsplashPhoto&) const = default;
};

void to_json(Json& json, const UnsplashPhoto& photo);
void from_json(const Json& json, UnsplashPhoto& photo);

struct UnsplashSearchResults {
    long long total = 0;      // matches in all
    long long totalPages = 0; // "total_pages" at the requested page size
    std::vector<UnsplashPhoto> results;
    bool operator==(const UnsplashSearchResults&) const = default;
};

void from_json(const Json& json, UnsplashSearchResults& results);

// A photo or page from JSON text; throws pluff::Error("decodingFailed", …).
UnsplashPhoto decodeUnsplashPhoto(std::string_view text);
UnsplashSearchResults decodeUnsplashSearchResults(std::string_view text);
std::string encodeUnsplashPhoto(const UnsplashPhoto& photo);

// The search options. `apiValue` is what the service is sent (the `any` cases and `relevant` are
// not sent at all); `title` is the localized menu title; `all…` lists the cases in menu order.
enum class UnsplashOrientation { any, landscape, portrait, squarish };
enum class UnsplashSort { relevant, latest };
enum class UnsplashColor { any, blackAndWhite, black, white, yellow, orange, red, purple, magenta, green, teal, blue };

inline constexpr std::array allUnsplashOrientations{UnsplashOrientation::any, UnsplashOrientation::landscape,
                                                    UnsplashOrientation::portrait, UnsplashOrientation::squarish};
inline constexpr std::array allUnsplashSorts{UnsplashSort::relevant, UnsplashSort::latest};
inline constexpr std::array allUnsplashColors{
    UnsplashColor::any,    UnsplashColor::blackAndWhite, UnsplashColor::black,   UnsplashColor::white,
    UnsplashColor::yellow, UnsplashColor::orange,        UnsplashColor::red,     UnsplashColor::purple,
    UnsplashColor::magenta, UnsplashColor::green,        UnsplashColor::teal,    UnsplashColor::blue};

std::string_view apiValue(UnsplashOrientation orientation);
std::string_view apiValue(UnsplashSort sort);
std::string_view apiValue(UnsplashColor color);
QString title(UnsplashOrientation orientation);
QString title(UnsplashSort sort);
QString title(UnsplashColor color);
// The case whose API value the text is; none for any other text.
std::optional<UnsplashOrientation> unsplashOrientation(std::string_view text);
std::optional<UnsplashSort> unsplashSort(std::string_view text);
std::optional<UnsplashColor> unsplashColor(std::string_view text);

// The three ways the feature fails, each with the sentence shown to the user.
enum class UnsplashError {
    unavailable, // no key, a refused or unusable answer, a download answered without success
    busy,        // the rate-limit back-off, or the service asked to wait
    offline,     // the transfer itself failed
};

QString message(UnsplashError error);

// One of the feature's texts from the string table ("Unsplash"), with its translator comment.
QString unsplashText(const char* text, const char* comment = nullptr);
// "unavailable", "busy", "offline": the case as the log names it.
std::string_view caseName(UnsplashError error);

} // namespace pluff
