#include "PluffCore/Naming/Slugs.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <set>

namespace pluff {

namespace {

// One transform at a time: a transliterator keeps no state between calls, but ICU does not
// promise concurrent use. The text unchanged when the transform cannot be made.
class Transform {
public:
    explicit Transform(const char* id) {
        UErrorCode status = U_ZERO_ERROR;
        m_transform.reset(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
        if (U_FAILURE(status)) m_transform.reset();
    }
    std::string operator()(std::string_view name) {
        if (!m_transform) return std::string(name);
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
        {
            std::lock_guard lock(m_mutex);
            m_transform->transliterate(text);
        }
        std::string result;
        text.toUTF8String(result);
        return result;
    }

private:
    std::unique_ptr<icu::Transliterator> m_transform;
    std::mutex m_mutex;
};

// Accents and other non-spacing marks dropped, full- and half-width forms made ordinary, then the
// rest of Latin (and typographic punctuation) spelt in ASCII.
std::string foldedASCII(std::string_view name) {
    static Transform transform("NFD; [:Nonspacing Mark:] Remove; Fullwidth-Halfwidth; NFC; Latin-ASCII");
    return transform(name);
}

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string withoutExtension(std::string_view fileName) {
    const std::size_t slash = fileName.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot <= start) return std::string(fileName);
    return std::string(fileName.substr(0, dot));
}

// The names some systems keep for devices (any case, with or without an extension): a file or
// folder of such a name cannot be made there.
bool isReservedName(std::string_view slug) {
    static const std::set<std::string, std::less<>> reserved = [] {
        std::set<std::string, std::less<>> names{"con", "prn", "aux", "nul"};
        for (char n = '1'; n <= '9'; ++n) {
            names.insert(std::string("com") + n);
            names.insert(std::string("lpt") + n);
        }
        return names;
    }();
    return reserved.contains(slug);
}

// At most `maxSlugBytes`, cut before a whole word where one fits (slugs are ASCII, so any cut lies
// on a character boundary), never ending in "-"; a reserved name gets `suffix`.
std::string bounded(std::string slug, std::string_view suffix) {
    if (slug.size() > maxSlugBytes) {
        const std::size_t cut = slug.rfind('-', maxSlugBytes);
        slug.resize(cut != std::string::npos && cut > 0 ? cut : maxSlugBytes);
        while (!slug.empty() && slug.back() == '-') slug.pop_back();
    }
    if (isReservedName(slug)) slug += suffix;
    return slug;
}

template <class Make>
std::vector<std::string> unique(const std::vector<std::string>& names, Make make, std::string_view separator) {
    std::vector<std::string> result;
    std::set<std::string> given;
    for (const std::string& name : names) {
        const std::string plain = make(name);
        std::string taken = plain;
        for (int n = 2; given.contains(taken); ++n) {
            // The number stays within the bound: it replaces the plain slug's end when need be.
            const std::string number = std::string(separator) + std::to_string(n);
            taken = plain.substr(0, std::min(plain.size(), maxSlugBytes - number.size())) + number;
        }
        given.insert(taken);
        result.push_back(std::move(taken));
    }
    return result;
}

} // namespace

std::string latinASCII(std::string_view text) {
    static Transform transform("Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC; Latin-ASCII");
    return transform(text);
}

std::vector<std::string> slugWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (isWordCharacter(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string slug(std::string_view name) {
    std::string text = foldedASCII(name);
    std::string lowered;
    for (char c : text) {
        if (c == '\'') continue;
        lowered += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    const auto words = slugWords(lowered);
    if (words.empty()) return "untitled";
    std::string joined;
    for (const auto& word : words) {
        joined += (joined.empty() ? "" : "-") + word;
        if (joined.size() > maxSlugBytes) break; // the rest would be cut anyway
    }
    return bounded(std::move(joined), "-x");
}

std::string fileSlug(std::string_view fileName) {
    std::string made = slug(withoutExtension(fileName));
    std::erase(made, '-');
    return bounded(std::move(made), "x");
}

std::vector<std::string> uniqueSlugs(const std::vector<std::string>& names) {
    return unique(names, [](const std::string& name) { return slug(name); }, "-");
}

std::vector<std::string> uniqueFileSlugs(const std::vector<std::string>& fileNames) {
    return unique(fileNames, [](const std::string& name) { return fileSlug(name); }, "");
}

std::string extraSizePath(std::string_view path, int size) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && dot > start;
    const std::string_view stem = hasExtension ? path.substr(0, dot) : path;
    const std::string_view extension = hasExtension ? path.substr(dot + 1) : std::string_view();
    return std::string(stem) + "@" + std::to_string(size) + "." + std::string(extension);
}

std::uint64_t fnv1a64(std::string_view text, std::uint64_t basis) {
    std::uint64_t hash = basis;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

} // namespace pluff
