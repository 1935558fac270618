/*
 * Turns showcase settings, manifests and project files into JSON and back, and combines a new
 * export with what an earlier one recorded. The to_json functions build a SortedJson. The
 * from_json functions check for an object, read its members by key and assign the target last, so
 * a read that throws leaves the target as it was. The merge functions match old and new entries by
 * id, key or slug and return a fresh value without changing the earlier manifest. A saved project
 * comes in through readShowcaseProject, which runs the nested from_json functions and turns their
 * exceptions into a message.
 */
#include "Pluff/Showcase/ShowcaseFormats.h"

#include "Pluff/Runtime/AppInfo.h"

#include "PluffCore/Metadata/MetadataText.h"
#include "PluffCore/Naming/Slugs.h"

#include <QUrl>

#include <algorithm>
#include <set>

namespace pluff {

namespace {

template <class T>
T required(const Json& json, const char* key) {
    return readRequired<T>(json, key);
}

// The local starts empty, so a key for which readOptional stores nothing comes back as nullopt
// rather than as an error.
template <class T>
std::optional<T> optionalMember(const Json& json, const char* key) {
    std::optional<T> value;
    readOptional(json, key, value);
    return value;
}

// An empty optional leaves the key out altogether. Compare putOrNull, which writes the key with a
// null, and pick between them by whether the file's readers expect the key to be there.
template <class T>
void putOptional(SortedJson& json, const char* key, const std::optional<T>& value) {
    if (value) json[key] = *value;
}

template <class T>
void putOrNull(SortedJson& json, const char* key, const std::optional<T>& value) {
    json[key] = value ? SortedJson(*value) : SortedJson(nullptr);
}

// Formats are stored as text, so the member is read as a string first and then looked up. Unknown
// text has to end in throwDecoding, because the last line dereferences the optional without
// another check.
ShowcaseFormat formatMember(const Json& json, const char* key) {
    const auto text = required<std::string>(json, key);
    const auto format = showcaseFormat(text);
    if (!format) throwDecoding(key, "“" + text + "” isn’t a showcase format");
    return *format;
}

// Compares against the ASCII range instead of calling std::isdigit, so the result doesn't depend
// on the locale, and bytes of multi-byte UTF-8 characters fail whether char is signed or not.
bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

// Spaces, tabs and the other Unicode space separators, not line breaks, at both ends.
std::string trimmedOfSpaces(std::string_view text) {
    // Compares whole UTF-8 sequences, which are one to three bytes long here, and sets length only
    // on a match. The offset must not lie past the end of the text, or substr throws; both loops
    // below keep to that.
    const auto isSpaceAt = [&](std::size_t at, std::size_t& length) {
        static const std::vector<std::string> spaces{" ", "\t", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002",
                                                     "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
                                                     "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
        for (const auto& space : spaces)
            if (text.substr(at, space.size()) == space) {
                length = space.size();
                return true;
            }
        return false;
    };
    std::size_t start = 0, length = 0;
    while (start < text.size() && isSpaceAt(start, length)) start += length;
    std::size_t end = text.size();
    // UTF-8 can't be stepped backwards by character, so each round tries the last one, two and
    // three bytes. The separator must fill exactly those bytes: in "1 2", going back two bytes
    // finds the space, but its length is 1, not 2, so nothing is cut. For "5" followed by U+00A0,
    // two bytes back matches with length 2 and the end moves from 3 to 1. Text made up of spaces
    // alone is used up by the first loop and skips this one.
    for (bool trimmed = true; trimmed && end > start;) {
        trimmed = false;
        for (std::size_t back = 1; back <= 3 && back <= end - start; ++back)
            if (isSpaceAt(end - back, length) && length == back) {
                end -= back;
                trimmed = true;
                break;
            }
    }
    return std::string(text.substr(start, end - start));
}

} // namespace

// The "?" that appVersion can return becomes empty text, so callers don't get the question mark as
// if it were a version.
std::string showcaseVersionText() {
    const QString version = appVersion();
    return version == QLatin1String("?") ? std::string() : version.toStdString();
}

// The sorts in these functions all go through this comparison, which orders by canonical key
// instead of raw bytes. Two texts with the same key count as equal, and the stable sorts then keep
// them in the order they arrived.
bool precedesInScalarOrder(std::string_view a, std::string_view b) {
    return metadata_text::canonicalKey(a) < metadata_text::canonicalKey(b);
}

// MARK: - Output settings

CompressionFormat compressionFormat(ShowcaseFormat format) {
    switch (format) {
    case ShowcaseFormat::webp: return CompressionFormat::webp;
    case ShowcaseFormat::jpeg: return CompressionFormat::jpeg;
    case ShowcaseFormat::avif: return CompressionFormat::avif;
    }
    // Reached only when the value is none of the enumerators. The switch has no default, so
    // compilers that check enum switches can warn when a format is added but not mapped.
    return CompressionFormat::webp;
}

// This text is what the JSON files hold for a format. It comes from CompressionFormat's raw value,
// so changing a raw value there also changes which saved files can be read back.
std::string_view textValue(ShowcaseFormat format) { return rawValue(compressionFormat(format)); }

// The inverse of textValue, found by trying each listed format, so the two can't drift apart. The
// match is exact, including case. A new format has to be in allShowcaseFormats too, or files
// written with it fail to decode.
std::optional<ShowcaseFormat> showcaseFormat(std::string_view text) {
    for (auto format : allShowcaseFormats)
        if (textValue(format) == text) return format;
    return std::nullopt;
}

std::string_view fileExtension(ShowcaseFormat format) { return fileExtension(compressionFormat(format)); }

std::string_view title(ShowcaseFormat format) { return title(compressionFormat(format)); }

// The main size comes first and keeps the given path. The second is added only when it is switched
// on and differs in size, since an equal one would repeat the same long edge. With longEdge 1600
// and extraSize 800 there are two outputs; with both at 1600 there is one.
std::vector<ShowcaseOutput> ShowcaseOutputSettings::outputs(const std::string& path) const {
    std::vector<ShowcaseOutput> made{{longEdge, path, false}};
    if (writesExtraSize && extraSize != longEdge) made.push_back({extraSize, extraSizePath(path, extraSize), false});
    return made;
}

void to_json(SortedJson& json, const ShowcaseOutputSettings& s) {
    json = {{"format", textValue(s.format)},
            {"quality", s.quality},
            {"longEdge", s.longEdge},
            {"writesExtraSize", s.writesExtraSize},
            {"extraSize", s.extraSize},
            {"replacesExisting", s.replacesExisting},
            {"includesShowcase", s.includesShowcase},
            {"includesGallery", s.includesGallery},
            {"includesDescriptions", s.includesDescriptions},
            {"includesAltText", s.includesAltText},
            {"includesPackManifest", s.includesPackManifest},
            {"includesHero", s.includesHero},
            {"heroWidth", s.heroWidth}};
}

// More lenient than the manifest readers: it starts from default-constructed settings, and a
// member for which nothing is read keeps its default. A format that is present but unknown is
// still an error and doesn't fall back to the default.
void from_json(const Json& json, ShowcaseOutputSettings& s) {
    requireObject(json, "ShowcaseOutputSettings");
    ShowcaseOutputSettings read;
    if (auto format = optionalMember<std::string>(json, "format")) {
        auto parsed = showcaseFormat(*format);
        if (!parsed) throwDecoding("format", "“" + *format + "” isn’t a showcase format");
        read.format = *parsed;
    }
    readUnlessNull(json, "quality", read.quality);
    readUnlessNull(json, "longEdge", read.longEdge);
    readUnlessNull(json, "writesExtraSize", read.writesExtraSize);
    readUnlessNull(json, "extraSize", read.extraSize);
    readUnlessNull(json, "replacesExisting", read.replacesExisting);
    readUnlessNull(json, "includesShowcase", read.includesShowcase);
    readUnlessNull(json, "includesGallery", read.includesGallery);
    readUnlessNull(json, "includesDescriptions", read.includesDescriptions);
    readUnlessNull(json, "includesAltText", read.includesAltText);
    readUnlessNull(json, "includesPackManifest", read.includesPackManifest);
    readUnlessNull(json, "includesHero", read.includesHero);
    readUnlessNull(json, "heroWidth", read.heroWidth);
    s = read;
}

// Writes every value other than spread as "everyCombination", so a third pairing would need its
// own case here as well as in showcasePairing, or it would be saved under the wrong name.
std::string_view textValue(ShowcasePairing pairing) {
    return pairing == ShowcasePairing::spread ? "spread" : "everyCombination";
}

std::optional<ShowcasePairing> showcasePairing(std::string_view text) {
    if (text == "spread") return ShowcasePairing::spread;
    if (text == "everyCombination") return ShowcasePairing::everyCombination;
    return std::nullopt;
}

// MARK: - Prices and publishing information

void to_json(SortedJson& json, const ShowcasePrice& p) {
    json = {{"amount", p.amount}, {"currency", p.currency}, {"free", p.free}};
}

void from_json(const Json& json, ShowcasePrice& p) {
    requireObject(json, "ShowcasePrice");
    // The braces fill the members in the order they are declared, here and in the other short
    // readers. Swapping two strings, or reordering the struct, still compiles but puts values in
    // the wrong members.
    p = {required<std::string>(json, "amount"), required<std::string>(json, "currency"), required<bool>(json, "free")};
}

// A free pack gets "0.00" whatever the price text says. Otherwise the text must be digits with at
// most one dot and one or two decimals: "5" gives "5.00" and "5.5" gives "5.50", while "5.",
// ".50", "1.2.3", "$5" and empty text give nullopt. The amount stays text throughout, so there is
// no rounding, and leading zeros are kept.
std::optional<ShowcasePrice> ShowcasePackInfo::price() const {
    if (isFree) return ShowcasePrice{"0.00", "USD", true};
    const std::string text = trimmedOfSpaces(priceText);
    // Begins with one empty part, so parts.back() is valid for the first character and parts[0]
    // exists even when the text is empty. Each dot opens another part, which makes "12.5" into
    // "12" and "5", and "5." into "5" and an empty part.
    std::vector<std::string> parts{""};
    for (char c : text) {
        if (c == '.') parts.emplace_back();
        else parts.back() += c;
    }
    if (parts.size() > 2) return std::nullopt;
    // all_of is true for an empty part, so this loop lets a missing whole number or fraction
    // through. The checks that follow refuse those.
    for (const auto& part : parts)
        if (!std::all_of(part.begin(), part.end(), isASCIIDigit)) return std::nullopt;
    if (parts[0].empty()) return std::nullopt;
    std::string fraction = parts.size() == 2 ? parts[1] : std::string();
    if (parts.size() == 2 && (fraction.empty() || fraction.size() > 2)) return std::nullopt;
    // Pads on the right, so "5" becomes "50", and the empty fraction of a price without a dot
    // becomes "00". The size was limited to two above, so nothing is cut off.
    fraction.resize(2, '0');
    return ShowcasePrice{parts[0] + "." + fraction, "USD", false};
}

// Reduces a pasted web address to the last segment of its path: a path of "/shop/warm-pack/" gives
// "warm-pack". The query and fragment are not part of the path and fall away, and percent escapes
// are decoded. Text that isn't a full address with a host and a path comes back exactly as given,
// with its outer spaces, so a bare "warm-pack" passes through unchanged. The result isn't checked
// here; isValidProductPath does that.
std::string ShowcasePackInfo::normalizedProductPath(const std::string& text) {
    QString trimmed = QString::fromStdString(text).trimmed();
    // Without a scheme, QUrl would take the whole text as a relative path with no host, and the
    // check below would hand it back unchanged.
    if (trimmed.startsWith(QLatin1String("www."))) trimmed.prepend(QLatin1String("https://"));
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString path = url.path(QUrl::FullyDecoded);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() || path.isEmpty() || path == QLatin1String("/"))
        return text;
    // Trailing slashes have to go first, because the section after a final slash is empty.
    QString last = path;
    while (last.endsWith(QLatin1Char('/')) && last.size() > 1) last.chop(1);
    return last.section(QLatin1Char('/'), -1).toStdString();
}

// Accepts lowercase ASCII letters, digits and hyphens: "warm-pack-2" passes, "Warm Pack" and
// "shop/warm" don't. Empty text needs its own test because all_of is true for an empty range.
bool ShowcasePackInfo::isValidProductPath(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || isASCIIDigit(c) || c == '-';
    });
}

void to_json(SortedJson& json, const ShowcasePackInfo& i) {
    json = {{"priceText", i.priceText},
            {"isFree", i.isFree},
            {"tagline", i.tagline},
            {"description", i.description},
            {"descriptionEdited", i.descriptionEdited},
            {"filtersKey", i.filtersKey}};
    // Optional members are added after the assignment above, which replaces the whole JSON value
    // and would wipe out anything put in earlier. The other writers follow the same order.
    putOptional(json, "productPath", i.productPath);
}

void from_json(const Json& json, ShowcasePackInfo& i) {
    requireObject(json, "ShowcasePackInfo");
    ShowcasePackInfo read;
    read.productPath = optionalMember<std::string>(json, "productPath");
    read.priceText = required<std::string>(json, "priceText");
    read.isFree = required<bool>(json, "isFree");
    read.tagline = required<std::string>(json, "tagline");
    read.description = required<std::string>(json, "description");
    read.descriptionEdited = required<bool>(json, "descriptionEdited");
    read.filtersKey = required<std::string>(json, "filtersKey");
    i = std::move(read);
}

// Builds one text that stands for a set of filters at given versions and builds. The parts are
// sorted, so the order of the list makes no difference: b at version 2, build 5 and a at version
// 1, build 3 give "a:1:3,b:2:5" either way round. A changed version or build, or an added or
// removed filter, gives a different key. An empty list gives empty text.
std::string filtersKey(const std::vector<FilterVersion>& filters) {
    std::vector<std::string> keys;
    for (const auto& f : filters) keys.push_back(f.id + ":" + std::to_string(f.version) + ":" + std::to_string(f.build));
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) { return precedesInScalarOrder(a, b); });
    std::string joined;
    // Each key contains colons and so is never empty, which means joined is empty only before the
    // first key, and no comma is written at the front.
    for (const auto& key : keys) joined += (joined.empty() ? "" : ",") + key;
    return joined;
}

void from_json(const Json& json, ShowcasePackCopy& c) {
    requireObject(json, "ShowcasePackCopy");
    c = {required<std::string>(json, "tagline"), required<std::string>(json, "description")};
}

// The member readers take Json, so a SortedJson is first copied into one and then goes through the
// overload above. This keeps a single set of rules for both kinds.
void from_json(const SortedJson& json, ShowcasePackCopy& c) { from_json(Json(json), c); }

// MARK: - Manifests

void from_json(const SortedJson& sorted, ShowcaseCopy& c) {
    // Converted because required reads from Json, not from SortedJson.
    const Json json(sorted);
    requireObject(json, "ShowcaseCopy");
    c = {required<std::string>(json, "tagline"), required<std::string>(json, "description"),
         required<std::vector<std::string>>(json, "bestFor"), required<std::string>(json, "alt")};
}

void to_json(SortedJson& json, const ShowcaseManifestPack& p) {
    json = {{"id", p.id}, {"name", p.name}, {"slug", p.slug}};
    putOptional(json, "productPath", p.productPath);
    putOptional(json, "price", p.price);
}

void from_json(const Json& json, ShowcaseManifestPack& p) {
    requireObject(json, "pack");
    p = {required<std::string>(json, "id"), required<std::string>(json, "name"), required<std::string>(json, "slug"),
         optionalMember<std::string>(json, "productPath"), optionalMember<ShowcasePrice>(json, "price")};
}

void to_json(SortedJson& json, const ShowcaseManifestPhoto& p) {
    json = {{"file", p.file}, {"credit", p.credit}, {"source", p.source}};
}

void from_json(const Json& json, ShowcaseManifestPhoto& p) {
    requireObject(json, "photo");
    p = {required<std::string>(json, "file"), required<std::string>(json, "credit"), required<std::string>(json, "source")};
}

void to_json(SortedJson& json, const ShowcaseManifestSettings& s) {
    json = {{"format", textValue(s.format)}, {"quality", s.quality}, {"longEdge", s.longEdge}, {"intensity", s.intensity}};
}

// Stricter than ShowcaseOutputSettings: there are no defaults to fall back on, and an unknown
// format fails the whole manifest.
void from_json(const Json& json, ShowcaseManifestSettings& s) {
    requireObject(json, "settings");
    s = {formatMember(json, "format"), required<int>(json, "quality"), required<int>(json, "longEdge"),
         required<double>(json, "intensity")};
}

void to_json(SortedJson& json, const ShowcaseFilterCopy& f) {
    json = {{"id", f.id},           {"name", f.name},
            {"slug", f.slug},       {"file", f.file},
            {"tagline", f.tagline}, {"description", f.description},
            {"bestFor", f.bestFor}, {"alt", f.alt},
            {"descriptionEdited", f.descriptionEdited},
            {"version", f.version}, {"build", f.build}};
}

void from_json(const Json& json, ShowcaseFilterCopy& f) {
    requireObject(json, "filter");
    ShowcaseFilterCopy read;
    read.id = required<std::string>(json, "id");
    read.name = required<std::string>(json, "name");
    read.slug = required<std::string>(json, "slug");
    read.file = required<std::string>(json, "file");
    read.tagline = required<std::string>(json, "tagline");
    read.description = required<std::string>(json, "description");
    read.bestFor = required<std::vector<std::string>>(json, "bestFor");
    read.alt = required<std::string>(json, "alt");
    read.descriptionEdited = required<bool>(json, "descriptionEdited");
    read.version = required<long long>(json, "version");
    read.build = required<long long>(json, "build");
    f = std::move(read);
}

void to_json(SortedJson& json, const ShowcaseManifest& m) {
    json = {{"pack", m.pack},         {"photo", m.photo},
            {"settings", m.settings}, {"filters", m.filters},
            {"generated", m.generated}, {"pluffVersion", m.pluffVersion}};
}

void from_json(const Json& json, ShowcaseManifest& m) {
    requireObject(json, "ShowcaseManifest");
    ShowcaseManifest read;
    read.pack = required<ShowcaseManifestPack>(json, "pack");
    read.photo = required<ShowcaseManifestPhoto>(json, "photo");
    read.settings = required<ShowcaseManifestSettings>(json, "settings");
    read.filters = required<std::vector<ShowcaseFilterCopy>>(json, "filters");
    read.generated = required<std::string>(json, "generated");
    read.pluffVersion = required<std::string>(json, "pluffVersion");
    m = std::move(read);
}

// Builds the filter list in three passes over an index by id: entries kept from the existing
// manifest, then names and files from this export, then changed text. The result follows
// packFilterIDs. With pack ids a, b and c, existing entries a and x, and b just exported, the
// result holds a and b: x has left the pack, and c has no entry to write.
ShowcaseManifest ShowcaseManifest::merging(const std::vector<ShowcaseExportedFilter>& exported,
                                           const std::optional<ShowcaseManifest>& existing,
                                           const std::map<std::string, Filter>& changedCopies,
                                           const std::vector<std::string>& packFilterIDs, Pack pack, Photo photo,
                                           Settings settings, std::string generated, std::string pluffVersion) {
    const std::set<std::string> packIDs(packFilterIDs.begin(), packFilterIDs.end());
    std::map<std::string, Filter> index;
    // Carries over earlier entries even if they weren't exported this time, so exporting a few
    // filters doesn't drop the rest. Those whose id is no longer in the pack are left behind. If
    // an id occurs twice, the later entry wins.
    if (existing)
        for (const auto& entry : existing->filters)
            if (packIDs.contains(entry.id)) index[entry.id] = entry;
    for (const auto& e : exported) {
        auto found = index.find(e.id);
        // Only the name, slug and file are refreshed here. The text stays, and so do version and
        // build, which change together with the text in the changedCopies pass below.
        if (found != index.end()) {
            found->second.name = e.name;
            found->second.slug = e.slug;
            found->second.file = e.file;
        } else {
            // A filter new to the manifest takes its version and build from the export. Its
            // tagline, description, bestFor and alt stay at their defaults unless changedCopies
            // supplies them.
            Filter entry;
            entry.id = e.id;
            entry.name = e.name;
            entry.slug = e.slug;
            entry.file = e.file;
            entry.version = e.version;
            entry.build = e.build;
            index[e.id] = entry;
        }
    }
    // Runs after the export pass so that text can also reach entries just created there. A copy
    // whose id has no entry is skipped, so it can't add a filter, and the copy's own name, slug
    // and file are ignored.
    for (const auto& [id, copy] : changedCopies) {
        auto found = index.find(id);
        if (found == index.end()) continue;
        Filter& entry = found->second;
        entry.tagline = copy.tagline;
        entry.description = copy.description;
        entry.bestFor = copy.bestFor;
        entry.alt = copy.alt;
        entry.descriptionEdited = copy.descriptionEdited;
        entry.version = copy.version;
        entry.build = copy.build;
    }
    ShowcaseManifest made{std::move(pack), std::move(photo), settings, {}, std::move(generated), std::move(pluffVersion)};
    // Writes in pack order, not in the map's id order. An exported filter whose id isn't in
    // packFilterIDs stays in the index and is not written.
    for (const auto& id : packFilterIDs) {
        auto found = index.find(id);
        if (found == index.end()) continue;
        made.filters.push_back(found->second);
        index.erase(found); // an id listed twice is written once
    }
    return made;
}

void to_json(SortedJson& json, const ShowcaseGalleryEntry& e) {
    json = {{"photo", e.photo}, {"pack", e.pack}, {"filter", e.filter}, {"file", e.file}, {"before", e.before}, {"alt", e.alt}};
}

void from_json(const Json& json, ShowcaseGalleryEntry& e) {
    requireObject(json, "ShowcaseGalleryEntry");
    e = {required<std::string>(json, "photo"), required<std::string>(json, "pack"),
         required<std::string>(json, "filter"), required<std::string>(json, "file"),
         required<std::string>(json, "before"), required<std::string>(json, "alt")};
}

// Fresh entries replace existing ones with the same key. The others stay only while exists says
// their file is still there, which clears out entries for deleted images. A fresh entry without
// alt text takes over the old one: if the old alt was "Harbor at dusk" and the fresh one is empty,
// the merged entry reads "Harbor at dusk".
std::vector<ShowcaseGalleryEntry> mergeGalleryEntries(const std::vector<ShowcaseGalleryEntry>& existing,
                                                      const std::vector<ShowcaseGalleryEntry>& fresh,
                                                      const std::function<bool(const std::string& file)>& exists) {
    // Holds pointers into existing, which stays untouched for the whole call. All old entries go
    // in, including those about to be dropped, so alt text can be carried over even when the old
    // file is gone. For a repeated key the last entry counts.
    std::map<std::string, const ShowcaseGalleryEntry*> old;
    for (const auto& entry : existing) old[entry.key()] = &entry;
    std::set<std::string> freshKeys;
    for (const auto& entry : fresh) freshKeys.insert(entry.key());
    std::vector<ShowcaseGalleryEntry> merged;
    // The key test comes first, so exists isn't called for an entry that is being replaced anyway.
    for (const auto& entry : existing)
        if (!freshKeys.contains(entry.key()) && exists(entry.file)) merged.push_back(entry);
    // Taken by value, so filling in the alt text and moving the entry out leaves the caller's list
    // alone.
    for (auto entry : fresh) {
        if (entry.alt.empty())
            if (auto found = old.find(entry.key()); found != old.end()) entry.alt = found->second->alt;
        merged.push_back(std::move(entry));
    }
    // Kept entries were added before fresh ones, and the stable sort preserves that order between
    // entries whose files compare equal.
    std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
        return precedesInScalarOrder(a.file, b.file);
    });
    return merged;
}

void to_json(SortedJson& json, const ShowcaseHeroFilter& f) { json = {{"id", f.id}, {"name", f.name}, {"slug", f.slug}}; }

void from_json(const Json& json, ShowcaseHeroFilter& f) {
    requireObject(json, "filter");
    f = {required<std::string>(json, "id"), required<std::string>(json, "name"), required<std::string>(json, "slug")};
}

void to_json(SortedJson& json, const ShowcaseHeroManifest& m) {
    json = {{"pack", m.pack},       {"photo", m.photo},       {"filter", m.filter},
            {"before", m.before},   {"after", m.after},       {"width", m.width},
            {"format", textValue(m.format)}, {"quality", m.quality}, {"intensity", m.intensity},
            {"generated", m.generated},      {"pluffVersion", m.pluffVersion}};
}

void from_json(const Json& json, ShowcaseHeroManifest& m) {
    requireObject(json, "ShowcaseHeroManifest");
    ShowcaseHeroManifest read;
    read.pack = required<ShowcaseManifestPack>(json, "pack");
    read.photo = required<ShowcaseManifestPhoto>(json, "photo");
    read.filter = required<ShowcaseHeroFilter>(json, "filter");
    read.before = required<std::string>(json, "before");
    read.after = required<std::string>(json, "after");
    read.width = required<int>(json, "width");
    // Goes through formatMember, so a format this code doesn't know fails the read instead of
    // leaving a default in place.
    read.format = formatMember(json, "format");
    read.quality = required<int>(json, "quality");
    read.intensity = required<double>(json, "intensity");
    read.generated = required<std::string>(json, "generated");
    read.pluffVersion = required<std::string>(json, "pluffVersion");
    m = std::move(read);
}

// MARK: - Project

void to_json(SortedJson& json, const ShowcaseOriginal& o) {
    json = {{"slug", o.slug}, {"file", o.file}, {"name", o.name}, {"credit", o.credit}, {"source", o.source}};
}

void from_json(const Json& json, ShowcaseOriginal& o) {
    requireObject(json, "ShowcaseOriginal");
    o = {required<std::string>(json, "slug"), required<std::string>(json, "file"), required<std::string>(json, "name"),
         required<std::string>(json, "credit"), required<std::string>(json, "source")};
}

void to_json(SortedJson& json, const ShowcaseProject::Hero& h) {
    // The double braces make an object with one member. With single braces the JSON library would
    // build an array of two values, and adding keys to it below would fail.
    json = {{"intensity", h.intensity}};
    putOptional(json, "photo", h.photo);
    putOptional(json, "filter", h.filter);
}

void from_json(const Json& json, ShowcaseProject::Hero& h) {
    requireObject(json, "hero");
    h = {optionalMember<std::string>(json, "photo"), optionalMember<std::string>(json, "filter"),
         required<double>(json, "intensity")};
}

void to_json(SortedJson& json, const ShowcaseProject::GalleryAlt& a) {
    json = {{"photo", a.photo}, {"filter", a.filter}, {"alt", a.alt}};
}

void from_json(const Json& json, ShowcaseProject::GalleryAlt& a) {
    requireObject(json, "galleryAlt");
    a = {required<std::string>(json, "photo"), required<std::string>(json, "filter"), required<std::string>(json, "alt")};
}

void to_json(SortedJson& json, const ShowcaseProject::Pack& p) {
    json = {{"id", p.id},
            {"name", p.name},
            {"selected", p.selected},
            {"info", p.info},
            {"showcaseFilters", p.showcaseFilters},
            {"galleryFilters", p.galleryFilters},
            {"filterNames", p.filterNames},
            {"filters", p.filters},
            {"galleryAlts", p.galleryAlts}};
    putOptional(json, "hero", p.hero);
}

void from_json(const Json& json, ShowcaseProject::Pack& p) {
    requireObject(json, "pack");
    ShowcaseProject::Pack read;
    read.id = required<std::string>(json, "id");
    read.name = required<std::string>(json, "name");
    read.selected = required<bool>(json, "selected");
    read.info = required<ShowcasePackInfo>(json, "info");
    read.showcaseFilters = required<std::vector<std::string>>(json, "showcaseFilters");
    read.galleryFilters = required<std::vector<std::string>>(json, "galleryFilters");
    read.filterNames = required<std::map<std::string, std::string>>(json, "filterNames");
    read.filters = required<std::vector<ShowcaseFilterCopy>>(json, "filters");
    read.galleryAlts = required<std::vector<ShowcaseProject::GalleryAlt>>(json, "galleryAlts");
    // The one member of a pack that may be absent, matching to_json, which leaves the key out when
    // there is no hero.
    read.hero = optionalMember<ShowcaseProject::Hero>(json, "hero");
    p = std::move(read);
}

void to_json(SortedJson& json, const ShowcaseProject& p) {
    json = {{"version", p.version},
            {"saved", p.saved},
            {"intensity", p.intensity},
            {"pairing", textValue(p.pairing)},
            {"filtersPerPhoto", p.filtersPerPhoto},
            {"output", p.output},
            {"galleryPhotos", p.galleryPhotos},
            {"originals", p.originals},
            {"packs", p.packs}};
    putOptional(json, "showcasePhoto", p.showcasePhoto);
}

void from_json(const Json& json, ShowcaseProject& p) {
    requireObject(json, "ShowcaseProject");
    ShowcaseProject read;
    read.version = required<int>(json, "version");
    read.saved = required<std::string>(json, "saved");
    read.intensity = required<double>(json, "intensity");
    const auto pairing = required<std::string>(json, "pairing");
    // Unknown text is an error here rather than a quiet fall back to the default pairing, which
    // would change what the project exports.
    if (auto parsed = showcasePairing(pairing)) read.pairing = *parsed;
    else throwDecoding("pairing", "“" + pairing + "” isn’t a pairing");
    read.filtersPerPhoto = required<int>(json, "filtersPerPhoto");
    // The output object itself has to be there, but its own reader starts from defaults, so a file
    // may lack single settings inside it.
    read.output = required<ShowcaseOutputSettings>(json, "output");
    read.showcasePhoto = optionalMember<std::string>(json, "showcasePhoto");
    read.galleryPhotos = required<std::vector<std::string>>(json, "galleryPhotos");
    read.originals = required<std::vector<ShowcaseOriginal>>(json, "originals");
    read.packs = required<std::vector<ShowcaseProject::Pack>>(json, "packs");
    p = std::move(read);
}

// Returns either a project with an empty message, or nullopt with a message to show. The file is
// looked for directly inside the given folder, not in its subfolders.
ShowcaseProjectRead readShowcaseProject(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / showcaseProjectFileName;
    const JSONFile<std::string> file = readShowcaseFileText(path);
    if (file.outcome != JSONReadOutcome::read)
        return {std::nullopt, "No showcase-project.json in " + folder.filename().string() + ". " +
                                  "Choose the export folder that holds showcase-project.json."};
    try {
        const Json json = parseJson(*file.value);
        // The version is checked before the full decode because a newer file may have members
        // changed or missing, and would otherwise be reported as unreadable. A file one above
        // currentVersion gets the newer-version message even if the rest wouldn't decode. A
        // version that is missing or not a whole number falls through to the decoder, which
        // requires it.
        if (json.is_object())
            if (auto version = json.find("version"); version != json.end())
                if (auto number = wholeNumber<long long>(*version); number && *number > ShowcaseProject::currentVersion)
                    return {std::nullopt, "showcase-project.json was saved by a newer Pluff."};
        return {json.get<ShowcaseProject>(), {}};
    } catch (const std::exception&) {
        // Anything derived from std::exception that parsing or decoding throws ends up here, so
        // the caller gets a message in place of an exception.
        return {std::nullopt, "Couldn't read " + path.string() + "."};
    }
}

// Groups the texts by filter, then orders them by photo within each filter.
void sortGalleryAlts(std::vector<ShowcaseProject::GalleryAlt>& alts) {
    std::stable_sort(alts.begin(), alts.end(), [](const auto& a, const auto& b) {
        if (a.filter != b.filter) return precedesInScalarOrder(a.filter, b.filter);
        return precedesInScalarOrder(a.photo, b.photo);
    });
}

// Finds the current id for a filter a project refers to. An id that still exists wins over any
// name match, which is why the ids get a full pass of their own first. Otherwise the name recorded
// for the old id is looked up: with stored "f1", recorded as "Dawn", and a current filter "f9"
// called "Dawn", the result is "f9". If several share the name, the first in the list is taken.
// Without a recorded name or a match, the result is nullopt.
std::optional<std::string> resolveFilterID(const std::string& stored, const std::map<std::string, std::string>& names,
                                           const std::vector<std::pair<std::string, std::string>>& current) {
    for (const auto& [id, name] : current)
        if (id == stored) return stored;
    auto named = names.find(stored);
    if (named == names.end()) return std::nullopt;
    for (const auto& [id, name] : current)
        if (name == named->second) return id;
    return std::nullopt;
}

// Accepts a path from a project only if it leads to something inside the folder. The text is
// checked first, part by part, and then the location it resolves to, since links can't be seen in
// the text. The result is the resolved path, not the one passed in.
std::optional<std::filesystem::path> containedProjectPath(const std::filesystem::path& folder, const std::string& path) {
    const std::filesystem::path relative(path);
    // On Windows a path can have a drive or a leading slash without being absolute, as in
    // "C:photo.jpg", so both are tested separately. Joining such a path to the folder could
    // replace part or all of it.
    if (path.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return std::nullopt;
    for (const auto& part : relative) {
        const std::string text = part.string();
        // Refuses ".." even where the path would come back inside, as in "a/../b". A trailing
        // slash shows up as an empty last part, so "originals/" is refused too.
        if (text.empty() || text == ".." || text == ".") return std::nullopt;
    }
    std::error_code error;
    // weakly_canonical accepts paths whose last parts don't exist, so a missing file isn't an
    // error here. The folder is resolved as well: if it were itself reached through a link, its
    // unresolved form wouldn't match the start of the resolved file path.
    const std::filesystem::path root = std::filesystem::weakly_canonical(folder, error);
    if (error) return std::nullopt;
    const std::filesystem::path full = std::filesystem::weakly_canonical(folder / relative, error);
    if (error) return std::nullopt;
    // Inside the folder once links are followed: a link in "originals" pointing elsewhere is refused.
    auto [rootEnd, fullAt] = std::mismatch(root.begin(), root.end(), full.begin(), full.end());
    // The comparison goes by path component, so "/a/showcase/x" doesn't count as inside "/a/show",
    // as a plain text prefix would have it. The first test fails when the folder's components
    // aren't all matched; the second refuses the folder itself.
    if (rootEnd != root.end() || fullAt == full.end()) return std::nullopt;
    return full;
}

// MARK: - Packs manifest

void to_json(SortedJson& json, const ShowcasePacksManifest::Hero& h) {
    json = {{"photo", h.photo}, {"filter", h.filter}, {"before", h.before}, {"after", h.after}, {"width", h.width}};
}

void from_json(const Json& json, ShowcasePacksManifest::Hero& h) {
    requireObject(json, "hero");
    h = {required<std::string>(json, "photo"), required<ShowcaseHeroFilter>(json, "filter"),
         required<std::string>(json, "before"), required<std::string>(json, "after"), required<int>(json, "width")};
}

void to_json(SortedJson& json, const ShowcasePacksManifest::Pack& p) {
    json = {{"id", p.id},
            {"name", p.name},
            {"slug", p.slug},
            {"subtitle", p.subtitle},
            {"tagline", p.tagline},
            {"description", p.description},
            {"descriptionEdited", p.descriptionEdited},
            {"filterCount", p.filterCount}};
    // These keys are written with null when empty, so each pack in this manifest has the same set
    // of keys. The reader takes them as optional.
    putOrNull(json, "productPath", p.productPath);
    putOrNull(json, "price", p.price);
    putOrNull(json, "showcaseManifest", p.showcaseManifest);
    putOrNull(json, "galleryManifest", p.galleryManifest);
    putOrNull(json, "before", p.before);
    putOrNull(json, "hero", p.hero);
}

void from_json(const Json& json, ShowcasePacksManifest::Pack& p) {
    requireObject(json, "pack");
    ShowcasePacksManifest::Pack read;
    read.id = required<std::string>(json, "id");
    read.name = required<std::string>(json, "name");
    read.slug = required<std::string>(json, "slug");
    read.subtitle = required<std::string>(json, "subtitle");
    read.productPath = optionalMember<std::string>(json, "productPath");
    read.price = optionalMember<ShowcasePrice>(json, "price");
    read.tagline = required<std::string>(json, "tagline");
    read.description = required<std::string>(json, "description");
    read.descriptionEdited = required<bool>(json, "descriptionEdited");
    read.filterCount = required<int>(json, "filterCount");
    read.showcaseManifest = optionalMember<std::string>(json, "showcaseManifest");
    read.galleryManifest = optionalMember<std::string>(json, "galleryManifest");
    read.before = optionalMember<std::string>(json, "before");
    read.hero = optionalMember<ShowcasePacksManifest::Hero>(json, "hero");
    p = std::move(read);
}

void to_json(SortedJson& json, const ShowcasePacksManifest& m) {
    json = {{"packs", m.packs}, {"generated", m.generated}, {"pluffVersion", m.pluffVersion}};
    // An absent list leaves the key out, while an empty list is written as an empty array.
    // Manifests built by merging have a list, even if it is empty.
    putOptional(json, "originals", m.originals);
}

void from_json(const Json& json, ShowcasePacksManifest& m) {
    requireObject(json, "ShowcasePacksManifest");
    ShowcasePacksManifest read;
    read.packs = required<std::vector<ShowcasePacksManifest::Pack>>(json, "packs");
    read.originals = optionalMember<std::vector<ShowcaseOriginal>>(json, "originals");
    read.generated = required<std::string>(json, "generated");
    read.pluffVersion = required<std::string>(json, "pluffVersion");
    m = std::move(read);
}

// Packs from this export replace earlier ones with the same id, and originals replace earlier ones
// with the same slug; everything else is kept. If the existing manifest holds packs a and b and
// this export has b and c, the result has the old a and the new b and c. A replaced pack is taken
// whole, with nothing carried over from its old entry.
ShowcasePacksManifest ShowcasePacksManifest::merging(const std::optional<ShowcasePacksManifest>& existing,
                                                     std::vector<Pack> packs,
                                                     const std::vector<ShowcaseOriginal>& originals,
                                                     std::string generated, std::string version) {
    // The ids are copied out before the packs are moved into merged further down, which leaves the
    // originals of those strings unspecified.
    std::set<std::string> ids;
    for (const auto& pack : packs) ids.insert(pack.id);
    std::vector<Pack> merged;
    if (existing)
        for (const auto& pack : existing->packs)
            if (!ids.contains(pack.id)) merged.push_back(pack);
    for (auto& pack : packs) merged.push_back(std::move(pack));
    std::set<std::string> slugs;
    for (const auto& original : originals) slugs.insert(original.slug);
    std::vector<ShowcaseOriginal> mergedOriginals;
    // Two checks are needed because an earlier manifest may exist without an originals list.
    if (existing && existing->originals)
        for (const auto& original : *existing->originals)
            if (!slugs.contains(original.slug)) mergedOriginals.push_back(original);
    mergedOriginals.insert(mergedOriginals.end(), originals.begin(), originals.end());
    // Sorted by name, with the id deciding between packs of the same name, so the order in the
    // file doesn't depend on which packs were exported last.
    std::stable_sort(merged.begin(), merged.end(), [](const Pack& a, const Pack& b) {
        if (a.name != b.name) return precedesInScalarOrder(a.name, b.name);
        return precedesInScalarOrder(a.id, b.id);
    });
    std::stable_sort(mergedOriginals.begin(), mergedOriginals.end(),
                     [](const auto& a, const auto& b) { return precedesInScalarOrder(a.slug, b.slug); });
    return {std::move(merged), std::move(mergedOriginals), std::move(generated), std::move(version)};
}

} // namespace pluff
