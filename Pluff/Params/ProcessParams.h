#pragma once
// The complete processing settings of one preset or of the settings in use: one value describes
// one whole batch.
//
// - Sections are named by the ids of their rows (Sections.h), which say what each edits;
//   `describe`, `retainDates` and the single older `watermark` belong to no section.
// - Everything that renders, encodes or names works on `effective()`, in which bypassed sections
//   are at their defaults. The three comparisons decide whether a cached result is still valid.
// - JSON: all sixteen keys written ("bypassed" sorted); reading takes any key order, ignores
//   unknown keys, treats null as missing, and requires "resize", "adjustments", "effects",
//   "border", "compression", "metadata", "rename" and "export". An unreadable "redact" becomes the
//   default redaction; any other unreadable section fails the whole reading (pluff::Error).
//   A number that is not finite makes writing fail.
// - Text form: compact UTF-8 JSON; a process-wide cache holds the last eight texts decoded.
// - Plain value; every function may run on any thread.

#include "Pluff/Params/EffectsParams.h"
#include "Pluff/Params/ExportParams.h"
#include "Pluff/Params/Sections.h"
#include "PluffCore/Adjust/AdjustmentsParams.h"
#include "PluffCore/Crop/CropParams.h"
#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Metadata/MetadataParams.h"
#include "PluffCore/Metadata/RetainDatesParams.h"
#include "PluffCore/Naming/DateParts.h"
#include "PluffCore/Naming/DescribeParams.h"
#include "PluffCore/Naming/ExportTextValues.h"
#include "PluffCore/Naming/NameTemplateContext.h"
#include "PluffCore/Naming/RenameParams.h"
#include "PluffCore/Redact/RedactParams.h"
#include "PluffCore/Resize/ResizeParams.h"
#include "PluffCore/Rotate/RotateParams.h"
#include "PluffCore/Watermark/WatermarkParams.h"
#include "PluffCore/Watermark/WatermarksParams.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

using SectionIDs = std::set<std::string, std::less<>>;

struct ProcessParams {
    RotateParams rotate;
    CropParams crop;
    ResizeParams resize;
    AdjustmentsParams adjustments;
    EffectsParams effects;
    RedactParams redact;
    BorderParams border;
    WatermarkParams watermark; // the single watermark of older settings
    WatermarksParams watermarks;
    CompressionParams compression;
    MetadataParams metadata;
    DescribeParams describe;
    RenameParams rename;
    RetainDatesParams retainDates;
    ExportParams exportParams; // JSON key "export"
    SectionIDs bypassed;

    // Every section at its default; the watermark list off, holding one new default watermark.
    // Watermarks get new identifiers, so two default values are never equal.
    ProcessParams();
    // One shared default value, made once.
    static const ProcessParams& defaults();
    static const SectionIDs& bypassableSectionIDs();

    bool operator==(const ProcessParams&) const = default;

    // MARK: Export folder
    bool hasExportFolder() const;
    // Resolves the export folder's bookmark and keeps the bytes the resolver returns.
    std::optional<std::filesystem::path> resolveExportFolder();

    // MARK: Sections, bypass and comparisons
    // Whether the bypassed set holds the section.
    bool bypasses(Section section) const;
    ProcessParams effective() const;
    void copySection(std::string_view id, const ProcessParams& from);
    void turnOffSections(const SectionIDs& ids);
    // Whether a section holds the same edits; the browsing state of Effects and Borders (search
    // text, pack choice) is left out.
    bool sameSection(std::string_view id, const ProcessParams& other) const;
    ProcessParams clearingBypassForChangedSections(const ProcessParams& previous) const;
    bool isSectionActive(std::string_view id) const;
    bool hasActiveSections() const;
    bool sameEncodedOutput(const ProcessParams& other) const;
    bool sameEncodedOutputIgnoringWrittenValues(const ProcessParams& other) const;
    bool sameRenderedContent(const ProcessParams& other) const;
    bool usesDescriptions() const;

    // MARK: Text form
    // Compact JSON; the empty text when the value cannot be written.
    std::string rawValue() const;
    // The cached decode of the text, or ProcessParams() when it does not decode.
    static ProcessParams fromRawValue(std::string_view text);
    static std::optional<ProcessParams> decodeText(std::string_view text);
    static std::optional<ProcessParams> cachedDecode(std::string_view text);
    // Empties the decode cache; effectPacksChanged() calls it whenever the loaded packs change.
    static void invalidateDecodeCache();
    // How many texts have been read as JSON by the decoders so far (for tests of the cache).
    static std::uint64_t jsonDecodeCount();

    // MARK: Custom variables
    // rename.text, export subfolder template, export original subfolder, and the creator,
    // copyright, website and keywords to write.
    std::vector<std::string> templatedTextFields() const;
    bool usesVariable(std::string_view name) const;
    void renameVariable(std::string_view from, std::string_view to);
    // The text-tag values of one export; without `variables`, `loadVariables` is asked (at most
    // once, and only when a variable tag occurs).
    ExportTextValues exportTextValues(Instant date, const std::optional<Variables>& variables,
                                      const std::function<Variables()>& loadVariables) const;
};

void to_json(Json& json, const ProcessParams& params);
void from_json(const Json& json, ProcessParams& params);

} // namespace pluff
