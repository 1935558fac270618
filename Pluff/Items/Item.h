#pragma once
// One image in the image list: its working copy, the user's hand edits, the analyses measured on
// it, cached sizes, and its AI description. Shared by std::shared_ptr; two items are equal exactly
// when their ids are.
//
// Threads. The interface edits an item on the main thread while analysis, preview, export and the
// watched folders read it on their own threads. Every group of state background work reads has
// its own mutex (file information, hand edits, rotation analyses, crop analysis, redaction
// analysis, description); each is held only to copy a few fields in or out, never while another
// of the item's locks is held, except that the redaction lock is taken inside the run lock of a
// redaction detection. The published hand edits (rotationOverride() …) are the interface's view
// and are read and written on the main thread only; every computation reads the stored copy.
//
// Settings: every operation that takes a ProcessParams works on its effective copy (bypassed
// sections at their defaults), so callers may pass the settings as they stand.
//
// Units: angles in degrees clockwise; rectangles normalised (0…1) to the turned and straightened
// frame with a top-left origin; pixel sizes upright (EXIF orientation applied).

#include "Pluff/Items/ImageGeometry.h"
#include "Pluff/Items/ItemDescription.h"
#include "Pluff/Items/WorkingCopy.h"
#include "Pluff/Params/ProcessParams.h"
#include "Pluff/Runtime/SettingKey.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Crop/CropAnalysis.h"
#include "PluffCore/Crop/CropParams.h"
#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Metadata/MetadataWriteParams.h"
#include "PluffCore/Naming/NameTemplateContext.h"
#include "PluffCore/Naming/RenameParams.h"
#include "PluffCore/Redact/RedactParams.h"
#include "PluffCore/Redact/RedactRegion.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Resize/ResizeParams.h"
#include "PluffCore/Rotate/RotateParams.h"
#include "PluffCore/Rotate/SmartRotate.h"
#include "PluffCore/Straighten/SmartStraighten.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace pluff {

class EditHistory;
class Item;

// Whether code detection also searches the full-size picture, not only its downscaled copy.
inline constexpr SettingKey<bool> fullSizeBarcodeSearchKey{"fullSizeBarcodeSearchKey", false};

// The user's hand edits as background work copies them out.
struct HandEdits {
    std::optional<int> rotation;      // a quarter turn; none: the automatic rotation applies
    std::optional<double> straighten; // normalised; none: the analysed angle applies
    std::optional<CropOverride> crop;
    std::vector<RedactRegion> redactions;
    double redactionsStraighten = 0;  // the normalised angle the regions were drawn at
    std::set<Uuid> dismissedDetections;
    std::map<Uuid, RedactStyle> detectionStyles;
    bool operator==(const HandEdits&) const = default;
};

// The photographer credit of an imported stock photo.
struct SourceCredit {
    std::string photographer;
    std::string profileURL;
    std::string photoPageURL;
    bool operator==(const SourceCredit&) const = default;
};

// A thumbnail, or why none could be made.
using ThumbnailResult = std::variant<Image, Error>;

// The render-and-encode step as an item uses it for its output size. The encoder installs one
// at start-up (setItemOutputRenderer); without one, output sizes come from the geometry alone.
class ItemOutputRenderer {
public:
    virtual ~ItemOutputRenderer() = default;
    // The picture of an encoding already made for the item under these (effective) settings.
    virtual std::optional<Image> cachedEncodingImage(const Item& item, const ProcessParams& settings) = 0;
    // The processed picture; none when the working copy cannot be read.
    virtual std::optional<Image> processedImage(const Item& item, const ProcessParams& settings) = 0;
};
void setItemOutputRenderer(std::shared_ptr<ItemOutputRenderer> renderer);

// The analysers, called by Item::prepareAnalyses. They never fail: an unreadable image gives the
// empty result, which is stored like any other.
class ItemAnalysers {
public:
    virtual ~ItemAnalysers() = default;
    virtual RotationAnalysis analyzeRotation(const std::filesystem::path& image) = 0;
    virtual StraightenAnalysis analyzeStraighten(const std::filesystem::path& image, int rotation) = 0;
    virtual CropAnalysis analyzeCropSubjects(const std::filesystem::path& image, int rotation,
                                             double straighten) = 0;
    virtual RedactAnalysis detectRedactions(const std::filesystem::path& image, int rotation,
                                            double straighten, bool fullSizeBarcodeSearch) = 0;
};

class Item : public std::enable_shared_from_this<Item> {
public:
    using Listener = std::function<void(const std::shared_ptr<Item>&)>;

    // The only way to make an item; reads no file.
    static std::shared_ptr<Item> make(std::shared_ptr<VolatileFileURL> workingCopy);

    // The application-wide announcement that an item's hand edits or analyses changed. Listeners
    // are called on the sending thread, outside any of the item's locks.
    static int subscribeEditsChanged(Listener listener);
    static void unsubscribeEditsChanged(int token);
    // The announcement that an item got a new grid image.
    static int subscribeGridImageChanged(Listener listener);
    static void unsubscribeGridImageChanged(int token);

    const Uuid& id() const { return m_id; }
    const std::shared_ptr<VolatileFileURL>& volatileURL() const { return m_volatileURL; }
    bool operator==(const Item& other) const { return m_id == other.m_id; }

    // Thumbnails of the working copy: upright, at most 256 pixels on the long side, made on the
    // global thread pool. `generateThumbnail` calls `completion` exactly once, on a pool thread,
    // with the thumbnail or the error; `makeGridImage` gives no image when none could be made.
    void generateThumbnail(std::function<void(const std::shared_ptr<Item>&, ThumbnailResult)> completion);
    void makeGridImage(std::function<void(const std::shared_ptr<Item>&, std::optional<Image>)> completion);
    // The same, on the calling thread.
    ThumbnailResult thumbnail() const;

    // What other parts attach to the item (main thread): the grid thumbnail (none: the list shows
    // its placeholder), the stock-photo credit, and the file an export last wrote for it.
    const std::optional<Image>& gridImage() const { return m_gridImage; }
    // Announced to the grid-image listeners (main thread), after the image is stored.
    void setGridImage(std::optional<Image> image);
    // Counts the grid images set, so a new image is told apart from the one it replaced.
    std::uint64_t gridImageSerial() const { return m_gridImageSerial; }
    const std::optional<SourceCredit>& sourceCredit() const { return m_sourceCredit; }
    void setSourceCredit(std::optional<SourceCredit> credit) { m_sourceCredit = std::move(credit); }
    const std::optional<std::filesystem::path>& lastExportedURL() const { return m_lastExportedURL; }
    void setLastExportedURL(std::optional<std::filesystem::path> url) { m_lastExportedURL = std::move(url); }

    // File information, cached once found; a missing or empty file gives 0 and is read again next time.
    std::uint64_t fileSize() const;
    // Upright pixel size of the working copy, else of the original; none when neither reads.
    std::optional<PixelSize> pixelSize() const;

    // Published hand edits (main thread). Each setter stores a changed value in the stored copy
    // and announces the item; an equal value does nothing.
    const std::optional<int>& rotationOverride() const { return m_rotationOverride; }
    void setRotationOverride(std::optional<int> degrees);
    const std::optional<double>& straightenOverride() const { return m_straightenOverride; }
    void setStraightenOverride(std::optional<double> degrees);
    const std::optional<CropOverride>& cropOverride() const { return m_cropOverride; }
    void setCropOverride(std::optional<CropOverride> crop);
    const std::vector<RedactRegion>& redactions() const { return m_redactions; }
    void setRedactions(std::vector<RedactRegion> regions);
    double redactionsStraighten() const { return m_redactionsStraighten; }
    const std::set<Uuid>& dismissedDetections() const { return m_dismissedDetections; }
    void setDismissedDetections(std::set<Uuid> ids);
    const std::map<Uuid, RedactStyle>& detectionStyles() const { return m_detectionStyles; }
    void setDetectionStyles(std::map<Uuid, RedactStyle> styles);

    // The hand angle against the automatic one: an angle equal to the analysed angle (when
    // straightening follows the analysis) clears the override.
    void setStraightenOverride(std::optional<double> degrees, const RotateParams& rotate);
    // Turns by hand by `degrees`, turning the hand crop and the drawn regions by the same step.
    void rotate(int degrees, const RotateParams& rotate);
    // Replaces the drawn regions and the angle they were drawn at; announces once when either changed.
    void setRedactions(std::vector<RedactRegion> regions, double straighten);
    // The same, undoably: undoing restores the earlier regions and angle, and registers the redo.
    void setRedactions(std::vector<RedactRegion> regions, double straighten,
                       const std::weak_ptr<EditHistory>& history, const std::string& actionName);
    // Pins the current smart crop as a hand crop, then sets the hand angle.
    void setStraighten(std::optional<double> degrees, const ProcessParams& settings);

    // A copy of the stored hand edits.
    HandEdits handEdits() const;
    // Sets every hand edit at once. With a history, undoably: undoing puts back the hand edits as
    // they were and registers the redo; no step when nothing changes.
    void setHandEdits(const HandEdits& edits, const std::weak_ptr<EditHistory>& history = {},
                      const std::string& actionName = {});
    // Runs `change` on the item and makes what it does to the hand edits one step of `history`
    // named `actionName` (none when nothing changed): the crop, straighten and turn edits.
    void editHandEdits(const std::weak_ptr<EditHistory>& history, const std::string& actionName,
                       const std::function<void(Item&)>& change);

    // Analyses and their bookkeeping. The rotation and horizon analyses are made once and kept;
    // the crop and redaction analyses are keyed by the quarter turn and the normalised angle they
    // were made at, and one of another key replaces them. A store that changes something
    // announces the item on the main thread, later (at once when there is no application
    // object). Any thread.
    std::optional<RotationAnalysis> rotationAnalysis() const;
    std::optional<StraightenAnalysis> straightenAnalysis() const;
    void storeRotationAnalysis(const RotationAnalysis& analysis);
    void storeStraightenAnalysis(const StraightenAnalysis& analysis);
    std::optional<CropAnalysis> cropAnalysis(int rotation, double straighten) const;
    void storeCropAnalysis(const CropAnalysis& analysis, int rotation, double straighten);
    std::optional<RedactAnalysis> redactAnalysis(int rotation, double straighten) const;
    bool hasRedactAnalysis(int rotation, bool fullSize, double straighten) const;
    void storeRedactAnalysis(const RedactAnalysis& analysis, int rotation, bool fullSize, double straighten);
    // Whether prepareAnalyses would make anything for these settings. `fullSizeBarcodeSearch` is
    // the user's setting (fullSizeBarcodeSearchSetting()); it counts only when codes are detected.
    bool needsAnalyses(const ProcessParams& settings, bool fullSizeBarcodeSearch = false) const;
    // Makes every missing analysis the settings need, in order: rotation and horizon, redaction
    // detections, crop subjects (each step sees what the earlier ones stored). Slow: never on the
    // main thread. Two threads may prepare one item at once; redaction detection runs at most once
    // at a time per item, and a second caller finds its result.
    void prepareAnalyses(const ProcessParams& settings, ItemAnalysers& analysers,
                         bool fullSizeBarcodeSearch = false);
    // The first step alone: the rotation suggestion, then the horizon of the picture turned as
    // these rotate settings turn it (straightening forced on). Nothing while rotation is off.
    void prepareRotationAnalyses(const RotateParams& rotate, ItemAnalysers& analysers);
    // The second step alone.
    void prepareRedactAnalysis(const ProcessParams& settings, ItemAnalysers& analysers,
                               bool fullSizeBarcodeSearch = false);
    // The user's full-size barcode search setting (fullSizeBarcodeSearchKey).
    static bool fullSizeBarcodeSearchSetting();

    // Geometry under a set of settings; reads no file beyond the cached pixel size.
    int rotation(const RotateParams& rotate) const;
    double straightenAngle(const RotateParams& rotate) const;
    std::optional<Size> straightenedFrameSize(const RotateParams& rotate) const;
    std::optional<Rect> cropRect(const ProcessParams& settings) const;
    std::optional<Rect> cropRect(const CropParams& crop, int rotation, double straighten) const;
    std::vector<RedactRegion> redactRegions(const ProcessParams& settings) const;
    // The drawn regions carried from the angle they were drawn at to `straighten`.
    std::vector<RedactRegion> handRedactions(const HandEdits& edits, int rotation, double straighten) const;
    ImageGeometry geometry(const ProcessParams& settings) const;
    bool smartCropFoundNoSubject(const ProcessParams& settings) const;

    // AI description: written on the main thread by the description service, read on any thread
    // (export, watched folders) under the item's description lock.
    ItemDescriptionState description() const;
    // Changes the description fields in one step under the lock; `change` must not call the item.
    void updateDescription(const std::function<void(ItemDescriptionState&)>& change);
    // Looks at the description fields under the lock without copying them; `look` must not call
    // the item.
    void readDescription(const std::function<void(const ItemDescriptionState&)>& look) const;
    ImageDescriptionStatus descriptionStatus() const;
    // The slug for the rename: none when renaming is bypassed or off, when the template has no
    // describe token, when there is no result or its slug cleans to nothing, and when the
    // redactions hide content while the slug was not made from the picture with them drawn.
    std::optional<std::string> describedFilename(const ProcessParams& settings) const;
    // The caption to write as the image description: only while the metadata section writes its
    // fields with the description from the describer and privacy is not bypassed, when the
    // redactions hide nothing, and while the caption's snapshot still matches the item.
    std::optional<std::string> caption(const ProcessParams& settings) const;

    // Naming and written metadata.
    std::string originalName() const;
    std::string originalFolderName() const;
    // The facts a file-name or folder template can use. Sizes are computed only for templates
    // with a size token, and the output is rendered only for width, height or aspect while an
    // effect or a border is on. Without `variables`, the saved custom variables are read when the
    // template names one; without `presetName`, "{{preset}}" gets the selected preset's name on
    // the main thread (setSelectedPresetNameProvider) and the empty text elsewhere. The
    // description slug is describedFilename(), absent when there is none.
    NameTemplateContext nameTemplateContext(std::string_view templateText, const ProcessParams& settings,
                                            int64_t index, Instant exportDate,
                                            const std::optional<Variables>& variables = std::nullopt,
                                            const std::optional<std::string>& presetName = std::nullopt) const;
    // The subfolders of the item's output from the folder template; empty without one.
    std::vector<std::string> relativeFolder(const ProcessParams& settings, int64_t index) const;
    // The per-image values the metadata writer needs. May ask the place-name lookup (which waits
    // a few seconds at most, never on the main thread).
    MetadataValues metadataValues(const ProcessParams& settings, const std::optional<std::string>& newFilename,
                                  Instant exportDate, int sequence,
                                  const std::optional<Variables>& variables = std::nullopt) const;
    // The date the photo was taken, from the working copy's metadata.
    std::optional<MetadataDate> captureDate() const;
    // The pixel size of the processed output: an encoding already made answers, then the item's
    // own cache (settings, geometry and output-size generation unchanged), then a render through
    // the installed output renderer. None when nothing renders. Slow on a miss.
    std::optional<PixelSize> outputPixelSize(const ProcessParams& settings) const;

    // The name of the selected preset, asked on the main thread for "{{preset}}".
    static void setSelectedPresetNameProvider(std::function<std::optional<std::string>()> provider);
    // The selected preset's name from that provider on the main thread; empty elsewhere or without
    // a provider.
    static std::string selectedPresetName();

    // Tells listeners of the edits channel that this item changed, on the calling thread.
    void announceChange();
    // The same, on the main thread and later; at once when there is no application object.
    void announceChangeOnMainThread();

private:
    explicit Item(std::shared_ptr<VolatileFileURL> workingCopy);

    template <typename Field, typename Value>
    void storePublished(Field& published, Value value, Value HandEdits::*stored);
    // Registers the step that puts `before` back.
    void registerHandEditsUndo(const HandEdits& before, const std::weak_ptr<EditHistory>& history,
                               const std::string& actionName);
    std::optional<Rect> cropRectFor(const CropParams& crop, const HandEdits& edits, int rotation,
                                    double straighten) const;
    int automaticRotation(const RotateParams& rotate) const;

    const Uuid m_id;
    const std::shared_ptr<VolatileFileURL> m_volatileURL;

    // Main thread.
    std::optional<Image> m_gridImage;
    std::uint64_t m_gridImageSerial = 0;
    std::optional<SourceCredit> m_sourceCredit;
    std::optional<std::filesystem::path> m_lastExportedURL;
    std::optional<int> m_rotationOverride;
    std::optional<double> m_straightenOverride;
    std::optional<CropOverride> m_cropOverride;
    std::vector<RedactRegion> m_redactions;
    double m_redactionsStraighten = 0;
    std::set<Uuid> m_dismissedDetections;
    std::map<Uuid, RedactStyle> m_detectionStyles;

    mutable std::mutex m_fileInfoLock;
    mutable std::optional<std::uint64_t> m_cachedFileSize;
    mutable std::optional<PixelSize> m_cachedPixelSize;
    struct CachedOutputSize {
        std::shared_ptr<const ProcessParams> settings;
        ImageGeometry geometry;
        std::uint64_t generation = 0;
        PixelSize size;
    };
    mutable std::optional<CachedOutputSize> m_cachedOutputSize;

    mutable std::mutex m_handEditsLock;
    HandEdits m_storedHandEdits;

    mutable std::mutex m_rotateLock;
    std::optional<RotationAnalysis> m_rotationAnalysis;
    std::optional<StraightenAnalysis> m_straightenAnalysis;

    mutable std::mutex m_cropLock;
    std::optional<CropAnalysis> m_cropAnalysis;
    int m_cropAnalysisRotation = 0;
    double m_cropAnalysisStraighten = 0;

    mutable std::mutex m_redactLock;
    std::optional<RedactAnalysis> m_redactAnalysis;
    int m_redactAnalysisRotation = 0;
    double m_redactAnalysisStraighten = 0;
    bool m_redactAnalysisFullSize = false;

    std::mutex m_redactAnalysisRunLock;

    mutable std::mutex m_descriptionLock;
    ItemDescriptionState m_description;
};

// Each item's position in the list by id; the first position wins for a repeated id.
std::map<Uuid, int> itemIndicesByID(const std::vector<std::shared_ptr<Item>>& items);

// The output file name of an item, extension included: the rename result when renaming is on,
// else the original name made safe. Without `exportDate` the names are made for now; without
// `variables` the saved custom variables are read when the template names one.
std::string exportFilename(const Item& item, const ProcessParams& settings, int64_t index,
                           std::optional<Instant> exportDate = std::nullopt,
                           const std::optional<Variables>& variables = std::nullopt);
// One unique output name per item, in order (repeats numbered, letter case ignored).
std::vector<std::string> exportFilenames(const std::vector<std::shared_ptr<Item>>& items,
                                         const ProcessParams& settings,
                                         std::optional<Instant> exportDate = std::nullopt,
                                         const std::optional<Variables>& variables = std::nullopt);

} // namespace pluff
