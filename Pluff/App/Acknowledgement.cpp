/*
 * Reads the component list from a resource folder, finds the licence text of an entry, and filters
 * or looks up entries for display. load() reads the bytes and hands them to decode(), which builds
 * the entries one by one and lets the first error end the whole read; list() turns such errors
 * into an empty result. licenseText() gets its file through licensePath(), so both accept the same
 * names. Nothing is shared between calls.
 */
#include "Pluff/App/Acknowledgement.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Json.h"
#include "PluffCore/Base/TextSearch.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace pluff {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// An empty string counts as present and comes back as an empty text, not as nullopt; the "url"
// check relies on this to refuse it.
std::optional<QString> optionalText(const Json& json, const char* key) {
    std::optional<std::string> value;
    readUnlessNull(json, key, value);
    if (!value) return std::nullopt;
    return text(*value);
}

Acknowledgement decodeEntry(const Json& json) {
    requireObject(json, "Acknowledgement");
    Acknowledgement entry;
    entry.name = text(readRequired<std::string>(json, "name"));
    entry.copyright = text(readRequired<std::string>(json, "copyright"));
    entry.license = text(readRequired<std::string>(json, "license"));
    entry.includes = optionalText(json, "includes");
    if (auto address = optionalText(json, "url")) {
        // Strict mode refuses malformed addresses that QUrl's default tolerant mode would try to
        // correct.
        QUrl url(*address, QUrl::StrictMode);
        if (address->isEmpty() || !url.isValid()) throwDecoding("url", "not a valid address");
        entry.url = url;
    }
    entry.licenseFile = text(readRequired<std::string>(json, "licenseFile"));
    entry.parent = optionalText(json, "parent");
    if (auto edition = optionalText(json, "edition")) {
        if (*edition == QLatin1String("softwareUpdate")) entry.edition = Acknowledgement::Edition::softwareUpdate;
        else if (*edition == QLatin1String("crashReporter")) entry.edition = Acknowledgement::Edition::crashReporter;
        else throwDecoding("edition", "unknown edition");
    }
    return entry;
}

// Narrows the half-open range [start, end) from both sides. For two spaces, "a b" and a tab, the
// size is 6, start stops at 2 and end at 5, so mid(2, 3) gives "a b" with its inner space kept. An
// all-blank search ends with start equal to end and gives an empty text.
QString trimmedOfSpacesAndTabs(const QString& search) {
    qsizetype start = 0;
    qsizetype end = search.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(search[start])) ++start;
    while (end > start && blank(search[end - 1])) --end;
    return search.mid(start, end - start);
}

} // namespace

QString Acknowledgement::defaultFolder() { return QStringLiteral(":/Acknowledgements"); }

std::vector<Acknowledgement> Acknowledgement::decode(std::string_view json) {
    const Json parsed = parseJson(json);
    if (!parsed.is_array()) throwDecoding("Acknowledgements", "expected an array");
    std::vector<Acknowledgement> entries;
    for (const Json& entry : parsed) entries.push_back(decodeEntry(entry));
    return entries;
}

std::vector<Acknowledgement> Acknowledgement::load(const QString& folder) {
    QFile file(folder + QStringLiteral("/Acknowledgements.json"));
    if (!file.exists()) throw Error("fileNoSuchFile", "The acknowledgements list doesn’t exist.");
    if (!file.open(QIODevice::ReadOnly)) throw Error("fileReadFailed", "The acknowledgements list couldn’t be read.");
    const QByteArray bytes = file.readAll();
    // The view borrows from bytes, which must live until decode() returns; the entries hold their
    // own copies of the text.
    return decode(std::string_view(bytes.constData(), size_t(bytes.size())));
}

std::vector<Acknowledgement> Acknowledgement::list(const QString& folder) {
    try {
        return load(folder);
    } catch (...) {
        return {};
    }
}

std::optional<QString> Acknowledgement::licensePath(const QString& folder) const {
    // A slash could lead the path out of "Licenses/", so such a name counts as having no file. The
    // name ".." passes this test but is a folder, which isFile() turns down below.
    if (licenseFile.isEmpty() || licenseFile.contains(QLatin1Char('/'))) return std::nullopt;
    const QString path = folder + QStringLiteral("/Licenses/") + licenseFile;
    if (!QFileInfo(path).isFile()) return std::nullopt;
    return path;
}

QString Acknowledgement::licenseText(const QString& folder) const {
    const auto path = licensePath(folder);
    if (!path) return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Stateless makes a character cut off at the end of the data an error; otherwise the decoder
    // would keep the partial bytes for a next call and hasError() would miss them.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result becomes a QString, so the type must be spelled out
    // here for hasError() to see the outcome.
    QString decoded = decoder.decode(file.readAll());
    if (decoder.hasError()) return {};
    return decoded;
}

QString Acknowledgement::urlLabel() const {
    if (!url) return {};
    const QString host = url->host(QUrl::FullyEncoded);
    // Addresses without a host, such as mail links or relative ones, are shown whole.
    return host.isEmpty() ? url->toString() : host;
}

std::vector<Acknowledgement> filteredAcknowledgements(const std::vector<Acknowledgement>& list, const QString& search) {
    const QString trimmed = trimmedOfSpacesAndTabs(search);
    if (trimmed.isEmpty()) return list;
    const std::string needle = trimmed.toStdString();
    // Each field is searched by itself, so a search that spans the end of the name and the start
    // of the licence finds nothing.
    auto contains = [&](const QString& field) { return containsIgnoringCaseAndAccents(field.toStdString(), needle); };
    std::vector<Acknowledgement> found;
    for (const Acknowledgement& entry : list)
        if (contains(entry.name) || contains(entry.license) || (entry.parent && contains(*entry.parent)))
            found.push_back(entry);
    return found;
}

std::optional<Acknowledgement> selectedAcknowledgement(const std::vector<Acknowledgement>& list, const QString& selection) {
    if (selection.isEmpty()) return std::nullopt;
    for (const Acknowledgement& entry : list)
        if (entry.name == selection) return entry;
    return std::nullopt;
}

} // namespace pluff
