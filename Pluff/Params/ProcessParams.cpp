/*
 * Reads, writes, compares and edits one full set of processing settings. Work on a section named
 * by its id goes through a table of rows, each able to copy, compare and test its section.
 * Comparisons of output first take `effective()`, which puts neutral values in place of bypassed
 * sections. Decoding from text passes through a small process-wide cache guarded by a mutex;
 * `invalidateDecodeCache` must run when something outside the text, such as the loaded effect
 * packs, changes what a text decodes to.
 */
#include "Pluff/Params/ProcessParams.h"

#include "Pluff/Runtime/FolderAccess.h"
#include "PluffCore/Naming/NameTemplate.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>

namespace pluff {

namespace {

// The section must be present (JSON null counts as missing) and read.
template <class T>
void readRequiredSection(const Json& json, const char* key, T& out) {
    // Checked ahead of the read, which would otherwise pass over a missing section and leave its
    // default in place.
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) throwDecoding(key, "missing key");
    readUnlessNull(json, key, out);
}

// Counts runs of `decodeText`, failed ones included; a cache hit adds nothing. Atomic because
// decoding runs outside the cache lock.
std::atomic<std::uint64_t> decodeCount{0};

// Decoded settings keyed by their exact text. `lock` guards both the entries and the generation. A
// hit does not move its entry forward, so the entry stored longest ago leaves first: a ninth text
// pushes out the first.
struct DecodeCache {
    static constexpr std::size_t capacity = 8;
    std::mutex lock;
    std::list<std::pair<std::string, ProcessParams>> entries; // newest first
    // Raised at each invalidation, so a decode that began earlier can tell that its result is out
    // of date.
    std::uint64_t generation = 0;
};

DecodeCache& decodeCache() {
    static DecodeCache cache;
    return cache;
}

} // namespace

// A new value starts with one default watermark in the list, not with an empty list.
ProcessParams::ProcessParams() { watermarks.watermarks.push_back(WatermarkParams()); }

const ProcessParams& ProcessParams::defaults() {
    static const ProcessParams value;
    return value;
}

const SectionIDs& ProcessParams::bypassableSectionIDs() {
    static const SectionIDs ids = [] {
        SectionIDs bypassable;
        for (const SectionRow& row : sectionRows())
            if (row.bypassable) bypassable.insert(row.id);
        return bypassable;
    }();
    return ids;
}

// MARK: - Export folder

bool ProcessParams::hasExportFolder() const {
    return resolveBookmark(exportParams.exportFolderBookmark).has_value();
}

std::optional<std::filesystem::path> ProcessParams::resolveExportFolder() {
    auto resolved = resolveBookmark(exportParams.exportFolderBookmark);
    if (!resolved) return std::nullopt;
    // Keeps the bookmark that resolving returned, so this call can change the settings, unlike
    // `hasExportFolder`. A bookmark that does not resolve is left as it is.
    exportParams.exportFolderBookmark = resolved->bookmark;
    return resolved->url;
}

// MARK: - Sections

bool ProcessParams::bypasses(Section section) const { return bypassed.contains(sectionID(section)); }

// Works on a copy, so the edits of a bypassed section survive in the original and return when the
// bypass ends. Ids without a row are skipped.
ProcessParams ProcessParams::effective() const {
    if (bypassed.empty()) return *this;
    ProcessParams copy = *this;
    for (const std::string& id : bypassed) {
        const SectionRow* row = findSection(id);
        if (!row) continue;
        // Rename gets its neutral values one by one: the original name as text, no lower-casing,
        // white space left alone. `enabled` is worked out last, from the values just set.
        if (row->section == Section::rename) {
            copy.rename.setText(std::string(RenameParams::originalToken));
            copy.rename.setLowercase(false);
            copy.rename.setTextWhitespace(ExportTextWhitespace::leave);
            copy.rename.enabled = !copy.rename.keepsOriginalName();
        } else {
            row->copy(copy, defaults());
            if (row->section == Section::redact) copy.redact.enabled = false;
        }
    }
    copy.bypassed.clear();
    return copy;
}

void ProcessParams::copySection(std::string_view id, const ProcessParams& from) {
    if (const SectionRow* row = findSection(id)) row->copy(*this, from);
}

void ProcessParams::turnOffSections(const SectionIDs& ids) {
    // Lifts the bypass for all given ids, even those the loop below skips because they have no row
    // or cannot be hidden.
    for (const std::string& id : ids) bypassed.erase(id);
    const ProcessParams fresh;
    for (const std::string& id : ids) {
        const SectionRow* row = findSection(id);
        if (!row || !row->hideable) continue;
        // Watermarks are reset only while switched on, so a list that is already off keeps its
        // contents. Redact just loses its switch and keeps the rest.
        if (row->section == Section::watermark) {
            if (watermarks.enabled) watermarks = fresh.watermarks;
        } else if (row->section == Section::redact) {
            if (redact.enabled) redact.enabled = false;
        } else {
            row->copy(*this, fresh);
        }
    }
}

// A section that cannot be bypassed counts as unchanged, so an edit never takes it out of the
// bypassed set.
bool ProcessParams::sameSection(std::string_view id, const ProcessParams& other) const {
    const SectionRow* row = findSection(id);
    return !row || !row->bypassable || row->sameEdits(*this, other);
}

ProcessParams ProcessParams::clearingBypassForChangedSections(const ProcessParams& previous) const {
    // When the two bypass sets differ, the change was to the bypassing itself and nothing is
    // cleared. When they match, editing one of two bypassed sections ends the bypass of that one
    // and leaves the other.
    if (bypassed.empty() || bypassed != previous.bypassed) return *this;
    ProcessParams copy = *this;
    // Runs over this value's set while erasing from the copy's, so the iteration stays valid.
    for (const std::string& id : bypassed) {
        if (!sameSection(id, previous)) copy.bypassed.erase(id);
    }
    return copy;
}

bool ProcessParams::isSectionActive(std::string_view id) const {
    const SectionRow* row = findSection(id);
    return row && row->isActive(*this);
}

bool ProcessParams::hasActiveSections() const {
    // A bypassed section counts as activity by itself, whatever its values are.
    if (!bypassed.empty()) return true;
    if (sectionRow(Section::compress).isActive(*this)) return true;
    return std::any_of(bypassableSectionIDs().begin(), bypassableSectionIDs().end(),
                       [&](const std::string& id) { return isSectionActive(id); });
}

namespace {

// From strictest to loosest. Settings that differ in `resize` alone are the same for
// `renderedContent` and different for the other two; a difference in `metadata.write` alone
// matters to `encodedOutput` only.
enum class Comparison { encodedOutput, ignoringWrittenValues, renderedContent };

bool sameFor(const ProcessParams& left, const ProcessParams& right, Comparison comparison) {
    // Comparing effective values makes a bypassed crop equal to a default one. Describe, rename,
    // retained dates and export are not compared in any mode, so a new section that changes the
    // image has to be added below.
    const ProcessParams a = left.effective();
    const ProcessParams b = right.effective();
    const bool rendered = comparison == Comparison::renderedContent;
    if (!(a.rotate == b.rotate) || !(a.crop == b.crop)) return false;
    if (!rendered && !(a.resize == b.resize)) return false;
    if (!(a.adjustments == b.adjustments) || !(a.effects == b.effects) || !(a.redact == b.redact) ||
        !(a.border == b.border) || !(a.watermark == b.watermark) || !(a.watermarks == b.watermarks)) {
        return false;
    }
    if (rendered) return true;
    if (!(a.compression == b.compression)) return false;
    if (comparison == Comparison::encodedOutput) return a.metadata == b.metadata;
    // Giving both sides the same written values leaves the other metadata fields to decide,
    // without listing them.
    MetadataParams other = b.metadata;
    other.write = a.metadata.write;
    return a.metadata == other;
}

} // namespace

bool ProcessParams::sameEncodedOutput(const ProcessParams& other) const {
    return sameFor(*this, other, Comparison::encodedOutput);
}

bool ProcessParams::sameEncodedOutputIgnoringWrittenValues(const ProcessParams& other) const {
    return sameFor(*this, other, Comparison::ignoringWrittenValues);
}

bool ProcessParams::sameRenderedContent(const ProcessParams& other) const {
    return sameFor(*this, other, Comparison::renderedContent);
}

bool ProcessParams::usesDescriptions() const {
    // Bypassing is checked by hand here because the stored fields are read directly, not through
    // `effective()`. Descriptions are needed for the file name or for the written metadata; a
    // bypassed privacy section rules out just the second.
    if (!bypasses(Section::rename) && rename.enabled && rename.usesDescribe()) return true;
    if (bypasses(Section::privacy)) return false;
    return metadata.writesFields() &&
           metadata.write.descriptionSource == MetadataWriteParams::DescriptionSource::describe;
}

// MARK: - JSON

void to_json(Json& json, const ProcessParams& params) {
    json = Json::object();
    json["rotate"] = params.rotate;
    json["crop"] = params.crop;
    json["resize"] = params.resize;
    json["adjustments"] = params.adjustments;
    json["effects"] = params.effects;
    json["redact"] = params.redact;
    json["border"] = params.border;
    json["watermark"] = params.watermark;
    json["watermarks"] = params.watermarks;
    json["compression"] = params.compression;
    json["metadata"] = params.metadata;
    json["describe"] = params.describe;
    json["rename"] = params.rename;
    json["retainDates"] = params.retainDates;
    // `export` is a reserved word in C++, so the field's name differs from its key.
    json["export"] = params.exportParams;
    json["bypassed"] = Json(std::vector<std::string>(params.bypassed.begin(), params.bypassed.end()));
}

void from_json(const Json& json, ProcessParams& params) {
    requireObject(json, "ProcessParams");
    // Starts from the defaults, which absent optional sections keep, and is assigned at the end,
    // so a throw leaves `params` untouched.
    ProcessParams read;
    readUnlessNull(json, "rotate", read.rotate);
    readUnlessNull(json, "crop", read.crop);
    readRequiredSection(json, "resize", read.resize);
    readRequiredSection(json, "adjustments", read.adjustments);
    readRequiredSection(json, "effects", read.effects);
    try {
        readUnlessNull(json, "redact", read.redact);
    } catch (const std::exception&) {
        // An unreadable redact section does not fail the whole read. It is replaced by a new one
        // because the failed read may have filled it in part.
        read.redact = RedactParams();
    }
    readRequiredSection(json, "border", read.border);
    readUnlessNull(json, "watermark", read.watermark);
    // Without a list, the single watermark becomes a list of one with the same on or off state,
    // replacing the default entry from the constructor.
    if (auto it = json.find("watermarks"); it == json.end() || it->is_null()) {
        read.watermarks.enabled = read.watermark.enabled;
        read.watermarks.watermarks = {read.watermark};
    } else {
        readUnlessNull(json, "watermarks", read.watermarks);
    }
    readRequiredSection(json, "compression", read.compression);
    readRequiredSection(json, "metadata", read.metadata);
    readUnlessNull(json, "describe", read.describe);
    readRequiredSection(json, "rename", read.rename);
    readUnlessNull(json, "retainDates", read.retainDates);
    readRequiredSection(json, "export", read.exportParams);
    std::vector<std::string> bypassed;
    readUnlessNull(json, "bypassed", bypassed);

    // Moves the describe section's file name option into rename. If rename is on, describing is
    // switched on within it; if it is off, its text is replaced by the describe token.
    if (read.describe.enabled && read.describe.filename) {
        if (read.rename.enabled) {
            read.rename.setDescribeEnabled(true);
        } else {
            read.rename.enabled = true;
            read.rename.setText(std::string(RenameParams::describeToken));
            read.rename.enabled = !read.rename.keepsOriginalName();
        }
    }
    // Cleared in every case, so settings written from this value do not ask for the move again and
    // overwrite a later rename text.
    read.describe.filename = false;
    for (std::string& id : bypassed) {
        // Ids that are unknown or cannot be bypassed are dropped, and repeated ones merge in the
        // set.
        if (ProcessParams::bypassableSectionIDs().count(id)) read.bypassed.insert(std::move(id));
    }
    params = std::move(read);
}

// MARK: - Text form

std::string ProcessParams::rawValue() const {
    try {
        std::string text = dumpJson(Json(*this));
        // Conversion to QString replaces invalid bytes, so a lone FF byte comes back as EF BF BD
        // and the texts differ.
        if (QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8().toStdString() != text) {
            return {}; // not valid UTF-8
        }
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<ProcessParams> ProcessParams::decodeText(std::string_view text) {
    ++decodeCount;
    try {
        return parseJson(text).get<ProcessParams>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The lock is held for the look-up and for storing, not while decoding, so a slow decode does not
// hold up other threads. Failed decodes are not stored; the same bad text is parsed again on each
// call.
std::optional<ProcessParams> ProcessParams::cachedDecode(std::string_view text) {
    DecodeCache& cache = decodeCache();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(cache.lock);
        for (const auto& [cachedText, value] : cache.entries) {
            if (cachedText == text) return value;
        }
        generation = cache.generation;
    }
    std::optional<ProcessParams> decoded = decodeText(text);
    if (!decoded) return std::nullopt;
    {
        std::lock_guard lock(cache.lock);
        // If the generation was 4 at the look-up and is 5 now, the cache was emptied during the
        // decode. The result may hold effects from the old packs, so it is returned but not
        // stored.
        if (cache.generation == generation) {
            // Another thread may have stored the same text in the meantime; removing it keeps one
            // entry per text.
            cache.entries.remove_if([&](const auto& entry) { return entry.first == text; });
            cache.entries.emplace_front(std::string(text), *decoded);
            while (cache.entries.size() > DecodeCache::capacity) cache.entries.pop_back();
        }
    }
    return decoded;
}

ProcessParams ProcessParams::fromRawValue(std::string_view text) {
    // Text that does not decode gives the defaults, so callers that must notice a failure use
    // `cachedDecode`.
    if (auto value = cachedDecode(text)) return std::move(*value);
    return ProcessParams();
}

void ProcessParams::invalidateDecodeCache() {
    DecodeCache& cache = decodeCache();
    std::lock_guard lock(cache.lock);
    // Clearing removes finished results, and the new generation keeps out those still being
    // decoded. Both happen under one lock, so no store can slip in between.
    ++cache.generation;
    cache.entries.clear();
}

std::uint64_t ProcessParams::jsonDecodeCount() { return decodeCount.load(); }

// MARK: - Custom variables

std::vector<std::string> ProcessParams::templatedTextFields() const {
    // Must list the same fields that `renameVariable` rewrites. A field missing here would not be
    // found by `usesVariable`, and the renaming of a variable would pass it by. Watermark texts
    // are handled apart in both.
    const MetadataWriteParams& write = metadata.write;
    return {rename.text(),    exportParams.subfolderTemplate, exportParams.originalSubfolder,
            write.creator,    write.copyright,               write.website,
            write.keywords};
}

bool ProcessParams::usesVariable(std::string_view name) const {
    for (const std::string& text : templatedTextFields()) {
        if (NameTemplate::uses(name, text)) return true;
    }
    return std::any_of(watermarks.watermarks.begin(), watermarks.watermarks.end(),
                       [&](const WatermarkParams& w) { return NameTemplate::uses(name, w.text); });
}

void ProcessParams::renameVariable(std::string_view from, std::string_view to) {
    // Applied to the fields whether or not their section is on or bypassed, so a section switched
    // on later does not refer to the old name.
    auto renamed = [&](const std::string& text) { return NameTemplate::renamingVariable(text, from, to); };
    rename.setText(renamed(rename.text()));
    exportParams.subfolderTemplate = renamed(exportParams.subfolderTemplate);
    exportParams.originalSubfolder = renamed(exportParams.originalSubfolder);
    MetadataWriteParams& write = metadata.write;
    write.creator = renamed(write.creator);
    write.copyright = renamed(write.copyright);
    write.website = renamed(write.website);
    write.keywords = renamed(write.keywords);
    for (WatermarkParams& w : watermarks.watermarks) w.text = renamed(w.text);
}

ExportTextValues ProcessParams::exportTextValues(Instant date, const std::optional<Variables>& variables,
                                                 const std::function<Variables()>& loadVariables) const {
    // Collects the texts of text watermarks and, if metadata fields are written, the four
    // templated ones; `textValues` then works on these alone.
    std::vector<std::string> texts;
    for (const WatermarkParams& w : watermarks.watermarks) {
        if (w.kind == WatermarkKind::text) texts.push_back(w.text);
    }
    if (metadata.writesFields()) {
        const MetadataWriteParams& write = metadata.write;
        texts.insert(texts.end(), {write.creator, write.copyright, write.website, write.keywords});
    }
    // Given variables take precedence over the loader. The wrapper refers to the caller's
    // `variables`, so it must not be kept beyond this call.
    std::function<Variables()> source = variables ? std::function<Variables()>([&] { return *variables; })
                                                  : loadVariables;
    // Calling an empty std::function throws, so a missing loader is replaced by one that supplies
    // no variables.
    if (!source) source = [] { return Variables(); };
    return NameTemplate::textValues(texts, date, TimeZone::current(), source);
}

} // namespace pluff
