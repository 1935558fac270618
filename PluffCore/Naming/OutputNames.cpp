/*
 * Builds one file name from a rename result and an extension, then numbers the names that would
 * collide. outputFilename() cleans and shortens a single name, leaving uniqueSuffixReserve bytes
 * free for the number added later. uniquedFilenames() sorts a batch into folder groups and hands
 * each to uniqueNames(); both compare through nameComparisonKey(), so folders and files follow the
 * same rule of equality. Names should therefore be cleaned first and numbered afterwards.
 */
#include "PluffCore/Naming/OutputNames.h"

#include "PluffCore/Base/Values.h"
#include "PluffCore/Naming/NameTemplate.h"
#include "PluffCore/Naming/NamingText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>

#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace pluff {

using namespace naming;

// Works on bytes: in valid UTF-8, C2 and E2 occur only as lead bytes, so a match cannot start in
// the middle of another character.
std::string withoutControlCharacters(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) continue;
        // U+0080–U+009F, encoded C2 80 … C2 9F.
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            ++i;
            continue;
        }
        // The bidirectional controls, all encoded E2 80 xx or E2 81 xx.
        if (byte == 0xE2 && i + 2 < text.size()) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            const auto third = static_cast<unsigned char>(text[i + 2]);
            // Rebuilds the code point from the two continuation bytes: E2 80 AE gives U+202E, and
            // E2 81 A6 gives 0x2000 | 0x40 | 0x26 = U+2066.
            const char32_t c = char32_t(0x2000 | ((second & 0x3F) << 6) | (third & 0x3F));
            if ((second == 0x80 || second == 0x81) && (third & 0xC0) == 0x80 && isBidiControl(c)) {
                i += 2;
                continue;
            }
        }
        kept.push_back(text[i]);
    }
    return kept;
}

std::string outputFilename(std::string_view name, std::string_view fileExtension) {
    std::string suffix;
    if (!fileExtension.empty()) suffix.append(".").append(withoutControlCharacters(fileExtension));
    // The extension is added before the path is cut, so "a/b" with "jpg" becomes "b.jpg".
    std::string full = lastPathComponent(withoutControlCharacters(name) + suffix);
    if (full == "/") full.clear();
    std::string cleaned;
    cleaned.reserve(full.size());
    for (char ch : trimmed(full)) cleaned.push_back(ch == '/' || ch == ':' || ch == '\\' ? '-' : ch);

    // Split off the extension appended above (a template may have cut it away with a "/").
    std::string_view stem = cleaned;
    std::string_view extension;
    // The suffix is compared again because the steps above may have changed the end of the name.
    // Without a match the whole text counts as stem and no extension is put back.
    if (!suffix.empty() && stem.size() >= suffix.size() && stem.substr(stem.size() - suffix.size()) == suffix) {
        extension = stem.substr(stem.size() - suffix.size());
        stem.remove_suffix(suffix.size());
    }
    while (!stem.empty() && stem.front() == '.') stem.remove_prefix(1);
    stem = trimmed(stem);
    const std::string fallbackExtension = NameTemplate::componentSafe(NameTemplate::pathSafe(fileExtension));
    // A name of dots ends here: ".." with "jpg" is "...jpg", its stem ".." loses both dots, and
    // the result is "image.jpg".
    if (stem.empty()) return "image." + fallbackExtension;

    // 255 - 16 leaves 239 bytes. With ".jpg" the stem may take 235, so "-N" can still grow to 16
    // bytes within the limit.
    const std::size_t room = NameTemplate::maxComponentBytes - uniqueSuffixReserve;
    const std::size_t stemRoom = extension.size() < room ? room - extension.size() : 1;
    std::string result = stem.size() > stemRoom ? truncatedToBytes(stem, stemRoom) : std::string(stem);
    // Truncation keeps whole graphemes, so a first grapheme longer than the room, such as a letter
    // with a very long run of combining marks, leaves nothing.
    if (result.empty()) return "image." + fallbackExtension;
    return result + std::string(extension);
}

std::string nameComparisonKey(std::string_view text) {
    bool ascii = true;
    for (char ch : text) ascii = ascii && (unsigned char)ch < 0x80;
    // ASCII text is already in NFC, so lower-casing alone gives the same key.
    if (ascii) return lowercased(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString composed = Utf16Text(text).text();
    // If ICU cannot normalise, the key is built from the text as it came and differently composed
    // accents stay distinct.
    if (U_SUCCESS(status)) {
        icu::UnicodeString normalized = nfc->normalize(composed, status);
        if (U_SUCCESS(status)) composed = normalized;
    }
    composed.toLower(icu::Locale::getRoot());
    std::string key;
    composed.toUTF8String(key);
    return key;
}

std::vector<std::string> uniqueNames(const std::vector<std::string>& names, bool splitExtension) {
    std::vector<std::string> result;
    result.reserve(names.size());
    std::unordered_set<std::string> taken;
    // Where the search for a free number resumed last, per stem and extension: names once taken
    // stay taken, so every smaller number is still taken and the answer is the same.
    std::unordered_map<std::string, int64_t> nextNumber;
    for (const std::string& name : names) {
        std::string stem = name;
        std::string extension;
        if (splitExtension) {
            extension = pathExtension(name);
            // Drops the extension and its dot: "a.jpg" keeps 5 - 3 - 1 = 1 byte.
            if (!extension.empty()) stem = name.substr(0, name.size() - extension.size() - 1);
        }
        const std::string dotExtension = extension.empty() ? std::string() : "." + extension;
        std::string candidate = stem + dotExtension;
        std::string key = nameComparisonKey(candidate);
        if (taken.count(key)) {
            // The "/" keeps stem and extension apart in the key. Without it "a.b" with no
            // extension and "a" with ".b" would share a counter, and one of them would skip
            // numbers.
            const std::string hint = nameComparisonKey(stem) + '/' + nameComparisonKey(dotExtension);
            int64_t& number = nextNumber.try_emplace(hint, 2).first->second;
            // A numbered name can itself be taken, so the loop tests each candidate: after a.jpg
            // and a-2.jpg, another a.jpg becomes a-3.jpg. The other way round, a.jpg, a.jpg,
            // a-2.jpg ends with a-2-2.jpg, because the second name already took a-2.jpg.
            do {
                candidate = stem + "-" + std::to_string(number++) + dotExtension;
                key = nameComparisonKey(candidate);
            } while (taken.count(key));
        }
        taken.insert(std::move(key));
        result.push_back(std::move(candidate));
    }
    return result;
}

std::vector<std::string> uniquedFilenames(const std::vector<std::string>& names,
                                          const std::vector<std::vector<std::string>>& folders,
                                          bool splitExtension) {
    // Positions of each folder group, in input order.
    std::map<std::string, std::vector<std::size_t>> groups;
    // A name without an entry in `folders` gets the empty path and is grouped with the names that
    // have no subfolder.
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string joined;
        if (i < folders.size()) {
            for (std::size_t k = 0; k < folders[i].size(); ++k) {
                if (k > 0) joined += '/';
                joined += folders[i][k];
            }
        }
        // The folder path is compared by key too, so files in "Trip" and "trip" are numbered
        // together.
        groups[nameComparisonKey(joined)].push_back(i);
    }
    std::vector<std::string> result = names;
    for (const auto& [folder, positions] : groups) {
        std::vector<std::string> groupNames;
        groupNames.reserve(positions.size());
        for (std::size_t position : positions) groupNames.push_back(names[position]);
        std::vector<std::string> unique = uniqueNames(groupNames, splitExtension);
        // unique[k] belongs to positions[k], because uniqueNames() keeps order and length. Writing
        // back by position makes the order of the groups irrelevant.
        for (std::size_t k = 0; k < positions.size(); ++k) result[positions[k]] = std::move(unique[k]);
    }
    return result;
}

} // namespace pluff
