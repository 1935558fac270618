/*
 * Holds one image's hand edits, analyses, description and cached file facts, and works out from
 * them and a set of settings how the output looks and what it is called. Hand edits live twice: as
 * published members, and as a copy under m_handEditsLock that the geometry methods read through
 * handEdits(). Crop and redaction analyses are filed under the turn and angle they were made for,
 * so rotation and straightening have to be settled before them. geometry() joins edits and
 * analyses; naming, captions and the output size build on it.
 */
#include "Pluff/Items/Item.h"

#include "Pluff/Items/EditHistory.h"

#include "Pluff/Items/FileDates.h"
#include "Pluff/Items/OutputSizeGeneration.h"
#include "Pluff/Items/PlaceNames.h"
#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/StoredValues.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Crop/SmartCrop.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Resize/Thumbnail.h"
#include "PluffCore/Naming/DescriptionText.h"
#include "PluffCore/Naming/NameTemplate.h"
#include "PluffCore/Naming/OutputNames.h"
#include "PluffCore/Rotate/Straighten.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QSettings>
#include <QThread>

#include <cmath>
#include <system_error>

namespace fs = std::filesystem;

namespace pluff {

namespace {

// Aspects closer than this are the same shape: a hand crop drawn for it is kept as drawn.
constexpr double sameAspectTolerance = 0.0005;

// The effective copy of settings, copied only when something is bypassed (the effective copy of
// an effective value is the value itself).
class Effective {
public:
    // m_copy is declared before m_settings and so is built first; swapping the two members would
    // bind the reference from an optional that does not exist yet. With nothing bypassed the
    // reference points at the caller's settings, so these must outlive this object.
    explicit Effective(const ProcessParams& settings)
        : m_copy(settings.bypassed.empty() ? std::nullopt : std::optional<ProcessParams>(settings.effective())),
          m_settings(m_copy ? *m_copy : settings) {}
    // A copied object's reference would still point into the m_copy of the first one, hence no
    // copying.
    Effective(const Effective&) = delete;
    Effective& operator=(const Effective&) = delete;
    const ProcessParams* operator->() const { return &m_settings; }
    const ProcessParams& operator*() const { return m_settings; }

private:
    std::optional<ProcessParams> m_copy;
    const ProcessParams& m_settings;
};

// Listeners of one application-wide announcement about items.
struct ItemChannel {
    std::mutex lock;
    int nextToken = 1;
    // Tokens grow and the map is sorted by them, so listeners are called in the order they
    // subscribed.
    std::map<int, Item::Listener> listeners;

    int subscribe(Item::Listener listener) {
        std::lock_guard guard(lock);
        const int token = nextToken++;
        listeners.emplace(token, std::move(listener));
        return token;
    }
    void unsubscribe(int token) {
        std::lock_guard guard(lock);
        listeners.erase(token);
    }
    // Calls the listeners outside the lock, so they may subscribe or unsubscribe.
    void send(const std::shared_ptr<Item>& item) {
        std::vector<Item::Listener> current;
        {
            std::lock_guard guard(lock);
            for (const auto& [token, listener] : listeners) current.push_back(listener);
        }
        // The list is a snapshot: a listener unsubscribed by another during this round still gets
        // this call, and one subscribed meanwhile first hears the next announcement.
        for (const auto& listener : current) listener(item);
    }
};

ItemChannel& editsChannel() {
    static ItemChannel channel;
    return channel;
}

ItemChannel& gridImageChannel() {
    static ItemChannel channel;
    return channel;
}

void sendEditsChanged(const std::shared_ptr<Item>& item) {
    editsChannel().send(item);
}

// An unreadable file and one that reports a zero width or height both come back as nothing, so
// callers need not guard against a zero size. Exceptions other than Error pass through.
std::optional<PixelSize> probedSize(const fs::path& path) {
    try {
        const ImageInfo info = Image::probe(path);
        if (info.size.width > 0 && info.size.height > 0) {
            return info.size;
        }
    } catch (const Error&) {
    }
    return std::nullopt;
}

} // namespace

Item::Item(std::shared_ptr<VolatileFileURL> workingCopy)
    : m_id(Uuid::random()), m_volatileURL(std::move(workingCopy)) {}

std::shared_ptr<Item> Item::make(std::shared_ptr<VolatileFileURL> workingCopy) {
    if (!workingCopy) {
        throw Error("invalidArgument", "An image needs a working copy.");
    }
    // The item must be owned by a shared_ptr from the start: announcements and undo registrations
    // call shared_from_this() and weak_from_this(), and the former throws on an object no
    // shared_ptr owns.
    return std::shared_ptr<Item>(new Item(std::move(workingCopy)));
}

int Item::subscribeEditsChanged(Listener listener) {
    return editsChannel().subscribe(std::move(listener));
}

void Item::unsubscribeEditsChanged(int token) {
    editsChannel().unsubscribe(token);
}

int Item::subscribeGridImageChanged(Listener listener) {
    return gridImageChannel().subscribe(std::move(listener));
}

void Item::unsubscribeGridImageChanged(int token) {
    gridImageChannel().unsubscribe(token);
}

void Item::setGridImage(std::optional<Image> image) {
    m_gridImage = std::move(image);
    // The serial grows on each call, also when the image is cleared or set to the same picture
    // again, so a changed serial means that the image was set, not that it looks different.
    ++m_gridImageSerial;
    gridImageChannel().send(shared_from_this());
}

void Item::announceChange() {
    sendEditsChanged(shared_from_this());
}

void Item::announceChangeOnMainThread() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        announceChange();
        return;
    }
    // The queued call runs later from the application's event loop, even when this is already its
    // thread, so callers return before the listeners hear. The captured shared_ptr keeps the item
    // alive until then. Without an application the listeners are called at once, on the calling
    // thread.
    QMetaObject::invokeMethod(
        application,
        [item = shared_from_this()] { item->announceChange(); },
        Qt::QueuedConnection);
}

// ---- Thumbnails ----

ThumbnailResult Item::thumbnail() const {
    try {
        return makeThumbnail(m_volatileURL->tmpURL(), gridThumbnailPixelSize);
    } catch (const Error& error) {
        return error;
    }
}

void Item::generateThumbnail(std::function<void(const std::shared_ptr<Item>&, ThumbnailResult)> completion) {
    // The work holds the item, so it can be dropped elsewhere while its thumbnail waits. The
    // completion runs wherever the work runs: from the thumbnail queue, or before this method
    // returns when there is no application.
    auto work = [item = shared_from_this(), completion = std::move(completion)] { completion(item, item->thumbnail()); };
    if (QCoreApplication::instance()) {
        OperationQueue::thumbnails().addOperation(std::move(work));
    } else {
        work(); // the application is shutting down: nothing waits any more
    }
}

void Item::makeGridImage(std::function<void(const std::shared_ptr<Item>&, std::optional<Image>)> completion) {
    // Passes the thumbnail on without storing it: publishing it through setGridImage() is left to
    // the completion. An Error reaches the completion as no image, so the reason for a failure is
    // lost here; generateThumbnail() keeps it.
    generateThumbnail([completion = std::move(completion)](const std::shared_ptr<Item>& item, ThumbnailResult result) {
        if (auto* image = std::get_if<Image>(&result)) {
            completion(item, std::move(*image));
        } else {
            completion(item, std::nullopt);
        }
    });
}

// ---- File information ----

std::uint64_t Item::fileSize() const {
    std::lock_guard guard(m_fileInfoLock);
    if (m_cachedFileSize) {
        return *m_cachedFileSize;
    }
    std::error_code error;
    const std::uintmax_t size = fs::file_size(m_volatileURL->tmpURL(), error);
    // 0 stands for an unknown size and is not cached, so a file that is missing or still empty now
    // is asked again on the next call.
    if (error || size == 0) {
        return 0;
    }
    m_cachedFileSize = size;
    return size;
}

std::optional<PixelSize> Item::pixelSize() const {
    std::lock_guard guard(m_fileInfoLock);
    if (m_cachedPixelSize) {
        return m_cachedPixelSize;
    }
    std::optional<PixelSize> size = probedSize(m_volatileURL->tmpURL());
    // A working copy that cannot be probed falls back to the original file. If that fails as well,
    // the cache stays empty and the next call probes again. The lock is held throughout, so
    // threads asking at the same time wait for one probe instead of each reading the file.
    if (!size) {
        size = probedSize(m_volatileURL->originalURL().value_or(m_volatileURL->tmpURL()));
    }
    m_cachedPixelSize = size;
    return size;
}

// ---- Published hand edits ----

template <typename Field, typename Value>
void Item::storePublished(Field& published, Value value, Value HandEdits::*stored) {
    // An equal value returns before the stored copy is touched and announces nothing. Callers that
    // write m_storedHandEdits themselves beforehand, such as rotate(), therefore have to write the
    // same values they then publish, or the two copies drift apart.
    if (published == value) {
        return;
    }
    published = value;
    {
        std::lock_guard guard(m_handEditsLock);
        // The stored copy is written before the announcement, so a listener that calls handEdits()
        // or geometry() already gets the new value. The lock is released first, because those
        // methods take it too.
        m_storedHandEdits.*stored = std::move(value);
    }
    announceChange();
}

void Item::setRotationOverride(std::optional<int> degrees) {
    storePublished(m_rotationOverride, degrees, &HandEdits::rotation);
}

void Item::setStraightenOverride(std::optional<double> degrees) {
    storePublished(m_straightenOverride, degrees, &HandEdits::straighten);
}

void Item::setCropOverride(std::optional<CropOverride> crop) {
    storePublished(m_cropOverride, std::move(crop), &HandEdits::crop);
}

void Item::setRedactions(std::vector<RedactRegion> regions) {
    storePublished(m_redactions, std::move(regions), &HandEdits::redactions);
}

void Item::setDismissedDetections(std::set<Uuid> ids) {
    storePublished(m_dismissedDetections, std::move(ids), &HandEdits::dismissedDetections);
}

void Item::setDetectionStyles(std::map<Uuid, RedactStyle> styles) {
    storePublished(m_detectionStyles, std::move(styles), &HandEdits::detectionStyles);
}

HandEdits Item::handEdits() const {
    std::lock_guard guard(m_handEditsLock);
    return m_storedHandEdits;
}

// Replaces the hand edits as one undoable change. The state before it is registered first; when
// that undo runs, it calls this method again with the old edits, which registers the state being
// replaced, and this is where the redo comes from. The setters then announce one by one, so a
// listener may see some fields new and others still old.
void Item::setHandEdits(const HandEdits& edits, const std::weak_ptr<EditHistory>& history,
                        const std::string& actionName) {
    const HandEdits before = handEdits();
    if (before == edits) {
        return;
    }
    registerHandEditsUndo(before, history, actionName);
    setRotationOverride(edits.rotation);
    setStraightenOverride(edits.straighten);
    setCropOverride(edits.crop);
    // Regions and the angle they were drawn at travel together; setting the regions alone would
    // leave them to be read against the angle of the previous edits.
    setRedactions(edits.redactions, edits.redactionsStraighten);
    setDismissedDetections(edits.dismissedDetections);
    setDetectionStyles(edits.detectionStyles);
}

// Wraps any series of setter calls on this item into one undo entry. The comparison comes after
// the change, so a change that ends where it began registers nothing. With an expired history the
// change still happens, without an undo.
void Item::editHandEdits(const std::weak_ptr<EditHistory>& history, const std::string& actionName,
                         const std::function<void(Item&)>& change) {
    const HandEdits before = handEdits();
    change(*this);
    if (handEdits() != before) {
        registerHandEditsUndo(before, history, actionName);
    }
}

void Item::registerHandEditsUndo(const HandEdits& before, const std::weak_ptr<EditHistory>& history,
                                 const std::string& actionName) {
    if (const auto undo = history.lock()) {
        undo->registerUndo(
            [weakItem = weak_from_this(), before, history, actionName] {
                if (const auto item = weakItem.lock()) {
                    item->setHandEdits(before, history, actionName);
                }
            },
            actionName, id());
    }
}

// Keeps a hand angle only where it differs from the automatic one, so the item goes on following
// the analysis otherwise. With an analysed angle of 1.5, a hand angle of 1.5 clears the override,
// while 0 is stored because it differs. With automatic straightening off the automatic angle
// counts as 0, and a hand angle of 0 clears the override.
void Item::setStraightenOverride(std::optional<double> degrees, const RotateParams& rotate) {
    double automatic = 0;
    if (rotate.straighten) {
        if (const auto analysis = straightenAnalysis()) {
            automatic = RotateParams::normalizedStraighten(analysis->degrees);
        }
    }
    std::optional<double> value;
    if (degrees) {
        const double angle = RotateParams::normalizedStraighten(*degrees);
        if (angle != automatic) {
            value = angle;
        }
    }
    setStraightenOverride(value);
}

// Gives 0 until the analysis has been stored, so results built on it can change when the analysis
// arrives.
int Item::automaticRotation(const RotateParams& rotate) const {
    if (!rotate.automatic) {
        return 0;
    }
    const auto analysis = rotationAnalysis();
    return analysis ? analysis->degrees : 0;
}

// Turns the image by hand, with its crop and redactions, and registers no undo itself;
// editHandEdits() can wrap it. The override leaves out the settings' own degrees, which rotation()
// adds later. With an automatic turn of 90, rotating by 90 stores 180; rotating back by -90 gives
// 90, which equals the automatic turn, so the override is cleared.
void Item::rotate(int degrees, const RotateParams& rotate) {
    const int automatic = automaticRotation(rotate);
    const int current = m_rotationOverride.value_or(automatic);
    const int turned = RotateParams::normalized(current + degrees);
    std::optional<CropOverride> crop;
    if (m_cropOverride) {
        // Crop and regions are placed in the turned image, so they have to turn along to stay on
        // the same part of the picture.
        crop = m_cropOverride->rotated(degrees);
    }
    std::vector<RedactRegion> regions;
    regions.reserve(m_redactions.size());
    for (const RedactRegion& region : m_redactions) {
        regions.push_back(region.rotated(degrees));
    }
    const std::optional<int> rotation =
        turned == RotateParams::normalized(automatic) ? std::nullopt : std::optional<int>(turned);
    {
        // The three values are stored under one lock before any of them is announced. A worker, or
        // a listener of the first announcement, that calls handEdits() then gets the new turn with
        // its own crop and regions, not a turned crop with the old rotation. The setters below
        // publish the same values and announce them.
        std::lock_guard guard(m_handEditsLock);
        m_storedHandEdits.crop = crop;
        m_storedHandEdits.redactions = regions;
        m_storedHandEdits.rotation = rotation;
    }
    setCropOverride(std::move(crop));
    setRedactions(std::move(regions));
    setRotationOverride(rotation);
}

void Item::setRedactions(std::vector<RedactRegion> regions, double straighten) {
    const double angle = RotateParams::normalizedStraighten(straighten);
    {
        std::lock_guard guard(m_handEditsLock);
        m_storedHandEdits.redactions = regions;
        m_storedHandEdits.redactionsStraighten = angle;
    }
    // Both comparisons must come before the members are overwritten and the regions moved away.
    // They are needed because the one-argument setRedactions() is silent when the regions are
    // equal: a change of angle alone is announced below, and a change of both is announced once,
    // by that setter.
    const bool angleChanged = angle != m_redactionsStraighten;
    const bool regionsChanged = regions != m_redactions;
    m_redactionsStraighten = angle;
    setRedactions(std::move(regions));
    if (angleChanged && !regionsChanged) {
        announceChange();
    }
}

void Item::setRedactions(std::vector<RedactRegion> regions, double straighten,
                         const std::weak_ptr<EditHistory>& history, const std::string& actionName) {
    const double angle = RotateParams::normalizedStraighten(straighten);
    // Returns before registering, so setting the same regions at the same angle leaves no undo
    // entry that does nothing.
    if (regions == m_redactions && angle == m_redactionsStraighten) {
        return;
    }
    if (const auto undo = history.lock()) {
        // The regions and their angle are captured as a pair, and the undo comes back through this
        // overload, so it registers its own redo.
        undo->registerUndo(
            [weakItem = weak_from_this(), previous = m_redactions, previousAngle = m_redactionsStraighten,
             history, actionName] {
                if (const auto item = weakItem.lock()) {
                    item->setRedactions(previous, previousAngle, history, actionName);
                }
            },
            actionName, id());
    }
    setRedactions(std::move(regions), angle);
}

void Item::setStraighten(std::optional<double> degrees, const ProcessParams& settings) {
    const Effective e(settings);
    // An automatically placed crop is turned into a hand crop before the angle changes.
    // cropAnalysis() answers for the angle it was made at, so after the change the subject's place
    // would be unknown and the crop could jump while the image is being straightened. The
    // rectangle is therefore read at the old angle, and the override is set last.
    if (e->crop.usesSmartPlacement() && !m_cropOverride) {
        const auto frame = straightenedFrameSize(e->rotate);
        const auto aspect = frame ? e->crop.aspect(*frame) : std::nullopt;
        const auto rect = cropRect(*e);
        if (frame && aspect && rect) {
            setCropOverride(CropOverride{*rect, *aspect});
        }
    }
    setStraightenOverride(degrees, e->rotate);
}

// ---- Analyses ----

std::optional<RotationAnalysis> Item::rotationAnalysis() const {
    std::lock_guard guard(m_rotateLock);
    return m_rotationAnalysis;
}

std::optional<StraightenAnalysis> Item::straightenAnalysis() const {
    std::lock_guard guard(m_rotateLock);
    return m_straightenAnalysis;
}

void Item::storeRotationAnalysis(const RotationAnalysis& analysis) {
    bool changed = false;
    {
        std::lock_guard guard(m_rotateLock);
        // An equal result is stored without a word, so running the same analysis again does not
        // set off another round of updates. The announcement waits until the lock is released and
        // goes to the application's thread, since analyses may finish on a worker.
        changed = m_rotationAnalysis != analysis;
        m_rotationAnalysis = analysis;
    }
    if (changed) {
        announceChangeOnMainThread();
    }
}

void Item::storeStraightenAnalysis(const StraightenAnalysis& analysis) {
    bool changed = false;
    {
        std::lock_guard guard(m_rotateLock);
        // A new result with the same angle is stored but not announced: the degrees are the part
        // that the angle and frame are worked out from.
        changed = !m_straightenAnalysis || m_straightenAnalysis->degrees != analysis.degrees;
        m_straightenAnalysis = analysis;
    }
    if (changed) {
        announceChangeOnMainThread();
    }
}

std::optional<CropAnalysis> Item::cropAnalysis(int rotation, double straighten) const {
    std::lock_guard guard(m_cropLock);
    // One analysis is kept, with the turn and angle it was made for; asking for others gives
    // nothing instead of a subject in the wrong place. Angles are compared exactly, which works
    // because the stored and the asked one both go through normalizedStraighten().
    if (m_cropAnalysis && m_cropAnalysisRotation == RotateParams::normalized(rotation) &&
        m_cropAnalysisStraighten == RotateParams::normalizedStraighten(straighten)) {
        return m_cropAnalysis;
    }
    return std::nullopt;
}

void Item::storeCropAnalysis(const CropAnalysis& analysis, int rotation, double straighten) {
    const int turn = RotateParams::normalized(rotation);
    const double angle = RotateParams::normalizedStraighten(straighten);
    bool changed = false;
    {
        std::lock_guard guard(m_cropLock);
        // The same result at another turn or angle counts as a change too: a lookup for that
        // position found nothing before and succeeds now.
        changed = m_cropAnalysis != analysis || m_cropAnalysisRotation != turn || m_cropAnalysisStraighten != angle;
        m_cropAnalysis = analysis;
        m_cropAnalysisRotation = turn;
        m_cropAnalysisStraighten = angle;
    }
    if (changed) {
        announceChangeOnMainThread();
    }
}

std::optional<RedactAnalysis> Item::redactAnalysis(int rotation, double straighten) const {
    std::lock_guard guard(m_redactLock);
    if (m_redactAnalysis && m_redactAnalysisRotation == RotateParams::normalized(rotation) &&
        m_redactAnalysisStraighten == RotateParams::normalizedStraighten(straighten)) {
        return m_redactAnalysis;
    }
    return std::nullopt;
}

// Unlike redactAnalysis(), this also compares the kind of barcode search, so a result of the other
// kind counts as missing and is made again, while redactAnalysis() goes on giving it out until it
// is replaced.
bool Item::hasRedactAnalysis(int rotation, bool fullSize, double straighten) const {
    std::lock_guard guard(m_redactLock);
    return m_redactAnalysis && m_redactAnalysisRotation == RotateParams::normalized(rotation) &&
           m_redactAnalysisStraighten == RotateParams::normalizedStraighten(straighten) &&
           m_redactAnalysisFullSize == fullSize;
}

void Item::storeRedactAnalysis(const RedactAnalysis& analysis, int rotation, bool fullSize, double straighten) {
    const int turn = RotateParams::normalized(rotation);
    const double angle = RotateParams::normalizedStraighten(straighten);
    bool changed = false;
    {
        std::lock_guard guard(m_redactLock);
        // The kind of barcode search is left out of the comparison: when both kinds find the same
        // things at the same turn and angle, the stored flag changes but nothing is announced.
        changed = m_redactAnalysis != analysis || m_redactAnalysisRotation != turn ||
                  m_redactAnalysisStraighten != angle;
        m_redactAnalysis = analysis;
        m_redactAnalysisRotation = turn;
        m_redactAnalysisStraighten = angle;
        m_redactAnalysisFullSize = fullSize;
    }
    if (changed) {
        announceChangeOnMainThread();
    }
}

namespace {

// With redaction on but no detector chosen the answer is no, so hand-drawn regions alone do not
// start a detection run.
bool asksForDetections(const RedactParams& redact) {
    return redact.enabled && (redact.findsFaces() || redact.detectCodes || redact.detectNames ||
                              redact.detectEmails || redact.detectCodesText || redact.detectAllText);
}

} // namespace

// Asks the same questions as prepareAnalyses() without running anything. The rotation analyses are
// checked first, because the turn and angle that the other two are looked up by are not settled
// while one of those is missing.
bool Item::needsAnalyses(const ProcessParams& settings, bool fullSizeBarcodeSearch) const {
    const Effective e(settings);
    if (e->rotate.enabled) {
        if (e->rotate.automatic && !rotationAnalysis()) {
            return true;
        }
        if (e->rotate.straighten && !straightenAnalysis()) {
            return true;
        }
    }
    const int turn = rotation(e->rotate);
    const double angle = straightenAngle(e->rotate);
    // The full-size search matters where codes are looked for; with detectCodes off the flag
    // becomes false, so changing that setting does not make a finished analysis look missing.
    if (asksForDetections(e->redact) && !hasRedactAnalysis(turn, fullSizeBarcodeSearch && e->redact.detectCodes, angle)) {
        return true;
    }
    return e->crop.usesSmartPlacement() && !cropAnalysis(turn, angle);
}

bool Item::fullSizeBarcodeSearchSetting() {
    return readSetting(QSettings(), fullSizeBarcodeSearchKey);
}

void Item::prepareRotationAnalyses(const RotateParams& rotate, ItemAnalysers& analysers) {
    if (!rotate.enabled) {
        return;
    }
    const fs::path& image = m_volatileURL->tmpURL();
    if (rotate.automatic && !rotationAnalysis()) {
        storeRotationAnalysis(analysers.analyzeRotation(image));
    }
    if (rotate.straighten && !straightenAnalysis()) {
        RotateParams turnOnly = rotate;
        turnOnly.enabled = true;
        turnOnly.straighten = true;
        // The tilt is measured in the image as turned, so the rotation analysis above has to be
        // stored before rotation() is asked here. The turn includes a hand rotation and the
        // settings' degrees.
        storeStraightenAnalysis(analysers.analyzeStraighten(image, rotation(turnOnly)));
    }
}

void Item::prepareRedactAnalysis(const ProcessParams& settings, ItemAnalysers& analysers, bool fullSizeBarcodeSearch) {
    const Effective e(settings);
    if (!asksForDetections(e->redact)) {
        return;
    }
    const int turn = rotation(e->rotate);
    const double angle = straightenAngle(e->rotate);
    const bool fullSize = fullSizeBarcodeSearch && e->redact.detectCodes;
    // One detection runs at a time for this item. A second thread waits here, then finds the
    // stored result in the check below and skips the work. It is a lock apart from m_redactLock,
    // so readers of the previous analysis are not held up while the detector runs.
    std::lock_guard run(m_redactAnalysisRunLock);
    if (!hasRedactAnalysis(turn, fullSize, angle)) {
        storeRedactAnalysis(analysers.detectRedactions(m_volatileURL->tmpURL(), turn, angle, fullSize), turn, fullSize,
                            angle);
    }
}

void Item::prepareAnalyses(const ProcessParams& settings, ItemAnalysers& analysers, bool fullSizeBarcodeSearch) {
    const Effective e(settings);
    // The order matters: rotation and straightening decide the turn and angle that the redaction
    // and crop analyses are made at and filed under. Run earlier, those would be filed under a
    // position that the next lookup no longer asks for.
    prepareRotationAnalyses(e->rotate, analysers);
    prepareRedactAnalysis(*e, analysers, fullSizeBarcodeSearch);
    if (e->crop.usesSmartPlacement()) {
        const int turn = rotation(e->rotate);
        const double angle = straightenAngle(e->rotate);
        if (!cropAnalysis(turn, angle)) {
            storeCropAnalysis(analysers.analyzeCropSubjects(m_volatileURL->tmpURL(), turn, angle), turn, angle);
        }
    }
}

// ---- Geometry ----

int Item::rotation(const RotateParams& rotate) const {
    if (!rotate.enabled) {
        return 0;
    }
    const std::optional<int> hand = handEdits().rotation;
    // A hand turn replaces the automatic one, and the settings' degrees are added to whichever
    // applies: with an automatic 90, a hand 180 and settings of 90 the result is 270, not 360. The
    // hand turn comes from the locked copy rather than the published member, so workers can ask
    // too.
    return RotateParams::normalized(hand.value_or(automaticRotation(rotate)) + rotate.degrees);
}

double Item::straightenAngle(const RotateParams& rotate) const {
    const std::optional<double> hand = handEdits().straighten;
    const auto analysis = straightenAnalysis();
    return rotate.straightening(hand, analysis ? std::optional<double>(analysis->degrees) : std::nullopt);
}

std::optional<Size> Item::straightenedFrameSize(const RotateParams& rotate) const {
    const auto size = pixelSize();
    if (!size) {
        return std::nullopt;
    }
    const Size turned = RotateParams::rotatedSize(Size{double(size->width), double(size->height)}, rotation(rotate));
    return Straighten::frameSize(turned, straightenAngle(rotate));
}

// Places the crop in the frame left after turning and straightening, which is why the size passes
// through both steps before the aspect is asked for. The edits are a parameter so that a caller
// such as geometry() can use one snapshot for crop and redactions. Nothing comes back for an
// inactive crop, an unknown image size or settings without an aspect.
std::optional<Rect> Item::cropRectFor(const CropParams& crop, const HandEdits& edits, int rotation,
                                      double straighten) const {
    const auto size = pixelSize();
    if (!crop.isActive() || !size) {
        return std::nullopt;
    }
    const Size turned = RotateParams::rotatedSize(Size{double(size->width), double(size->height)}, rotation);
    const Size frame = Straighten::frameSize(turned, straighten);
    const auto aspect = crop.aspect(frame);
    if (!aspect) {
        return std::nullopt;
    }
    if (!edits.crop) {
        // The analysis may still be missing here; the crop is then placed without a known subject
        // and can move once storeCropAnalysis() announces one.
        return SmartCrop::cropRect(frame, *aspect, cropAnalysis(rotation, straighten), crop.placement);
    }
    // A free crop keeps the drawn rectangle whatever its shape. Otherwise the aspect it was drawn
    // for has to be close to the wanted one: 1.5 against 1.5003 differs by 0.0003 and keeps the
    // rectangle, clamped, while 1.5 against 1.6 goes to refit().
    if (crop.isFree() || std::abs(edits.crop->aspect - *aspect) < sameAspectTolerance) {
        return SmartCrop::clamped(edits.crop->rect);
    }
    return SmartCrop::refit(*edits.crop, *aspect, frame);
}

std::optional<Rect> Item::cropRect(const ProcessParams& settings) const {
    const Effective e(settings);
    return cropRectFor(e->crop, handEdits(), rotation(e->rotate), straightenAngle(e->rotate));
}

std::optional<Rect> Item::cropRect(const CropParams& crop, int rotation, double straighten) const {
    return cropRectFor(crop, handEdits(), RotateParams::normalized(rotation),
                       RotateParams::normalizedStraighten(straighten));
}

// Moves hand-drawn regions from the angle they were drawn at to the one asked for, so they stay
// over the same content when the image is straightened again. The stored regions are not changed,
// so repeated changes of angle start from the drawn ones and add no rounding. With an unknown
// image size they come back as drawn.
std::vector<RedactRegion> Item::handRedactions(const HandEdits& edits, int rotation, double straighten) const {
    const double angle = RotateParams::normalizedStraighten(straighten);
    const auto size = pixelSize();
    if (edits.redactions.empty() || edits.redactionsStraighten == angle || !size) {
        return edits.redactions;
    }
    const Size turned = RotateParams::rotatedSize(Size{double(size->width), double(size->height)}, rotation);
    std::vector<RedactRegion> moved;
    moved.reserve(edits.redactions.size());
    for (const RedactRegion& region : edits.redactions) {
        moved.push_back(region.straightened(edits.redactionsStraighten, angle, turned));
    }
    return moved;
}

std::vector<RedactRegion> Item::redactRegions(const ProcessParams& settings) const {
    const Effective e(settings);
    if (!e->redact.enabled) {
        return {};
    }
    const HandEdits edits = handEdits();
    const int turn = rotation(e->rotate);
    const double angle = straightenAngle(e->rotate);
    const Size frame = straightenedFrameSize(e->rotate).value_or(Size{});
    return e->redact.regions(handRedactions(edits, turn, angle), redactAnalysis(turn, angle), edits.dismissedDetections,
                             edits.detectionStyles, frame);
}

ImageGeometry Item::geometry(const ProcessParams& settings) const {
    const Effective e(settings);
    const HandEdits edits = handEdits();
    ImageGeometry geometry;
    geometry.rotation = rotation(e->rotate);
    geometry.straighten = straightenAngle(e->rotate);
    // The crop comes first because the redactions are resolved against its rectangle. Both use the
    // one snapshot in `edits`, so an edit made meanwhile on another thread cannot pair a new crop
    // with old regions.
    geometry.cropRect = cropRectFor(e->crop, edits, geometry.rotation, geometry.straighten);
    if (e->redact.enabled) {
        const Size frame = straightenedFrameSize(e->rotate).value_or(Size{});
        const auto regions = e->redact.regions(handRedactions(edits, geometry.rotation, geometry.straighten),
                                               redactAnalysis(geometry.rotation, geometry.straighten),
                                               edits.dismissedDetections, edits.detectionStyles, frame);
        geometry.redactions = e->redact.resolved(regions, geometry.cropRect, Size{});
    }
    return geometry;
}

bool Item::smartCropFoundNoSubject(const ProcessParams& settings) const {
    const Effective e(settings);
    if (!e->crop.usesSmartPlacement() || handEdits().crop) {
        return false;
    }
    const auto analysis = cropAnalysis(rotation(e->rotate), straightenAngle(e->rotate));
    // False also while no analysis is stored for this turn and angle, so a caller cannot tell
    // "found a subject" from "not looked yet" by this alone.
    return analysis && analysis->foundNoSubject();
}

// ---- Description ----

ItemDescriptionState Item::description() const {
    std::lock_guard guard(m_descriptionLock);
    return m_description;
}

// The callback runs under m_descriptionLock, so it must not call description(), caption() or other
// methods here that take the same lock. No announcement follows; a caller that wants one has to
// make it.
void Item::updateDescription(const std::function<void(ItemDescriptionState&)>& change) {
    std::lock_guard guard(m_descriptionLock);
    change(m_description);
}

void Item::readDescription(const std::function<void(const ItemDescriptionState&)>& look) const {
    std::lock_guard guard(m_descriptionLock);
    // Lends the state without copying it; the reference is guarded just for the length of the
    // callback and must not be kept.
    look(m_description);
}

ImageDescriptionStatus Item::descriptionStatus() const {
    std::lock_guard guard(m_descriptionLock);
    return m_description.status;
}

std::optional<std::string> Item::describedFilename(const ProcessParams& settings) const {
    if (!aiOutputs(settings).filename) return std::nullopt;
    std::optional<ImageDescriptionResult> result;
    std::optional<ImageDescriptionSnapshot> snapshot;
    {
        // Result and snapshot are copied together so they belong to the same description, and the
        // lock is released before geometry(), which reads files and takes other locks.
        std::lock_guard guard(m_descriptionLock);
        result = m_description.result;
        snapshot = m_description.filenameSnapshot;
    }
    if (!result) return std::nullopt;
    std::string slug = normalizedFilenameSlug(result->filenameSlug);
    if (slug.empty()) return std::nullopt;
    // A slug made from the picture without its redactions must not tell what they hide.
    const bool madeFromRedacted = snapshot && snapshot->processed && hidesContent(snapshot->geometry.redactions);
    // If the settings now hide something, the slug is given out when its own picture had hiding
    // redactions, and withheld when it was made from the unprocessed picture or has no snapshot.
    // If nothing is hidden now, either kind passes.
    if (!madeFromRedacted && hidesContent(geometry(settings).redactions)) return std::nullopt;
    return slug;
}

std::optional<std::string> Item::caption(const ProcessParams& settings) const {
    if (!aiOutputs(settings).caption) return std::nullopt;
    std::optional<std::string> text;
    std::optional<ImageDescriptionSnapshot> snapshot;
    {
        std::lock_guard guard(m_descriptionLock);
        text = m_description.captionText;
        snapshot = m_description.captionSnapshot;
    }
    if (!text || text->empty() || !snapshot) return std::nullopt;
    // Stricter than the filename: a caption is withheld whenever the settings hide content,
    // whatever picture it was written from.
    if (hidesContent(geometry(settings).redactions)) return std::nullopt;
    // The snapshot's own context is passed back in, so a difference in context alone does not make
    // the caption stale; the image and the settings still have to match.
    if (!snapshot->matches(*this, settings, snapshot->context)) return std::nullopt;
    return text;
}

// ---- Naming ----

std::string Item::originalName() const {
    // Drops the last extension alone, so "scan.tar.gz" gives "scan.tar". An image without an
    // original is named after its working copy.
    return m_volatileURL->originalURL().value_or(m_volatileURL->tmpURL()).stem().string();
}

std::string Item::originalFolderName() const {
    const auto original = m_volatileURL->persistentOriginalURL();
    // Empty without a lasting original, and also for a file directly under the root, whose parent
    // path has no last component.
    return original ? original->parent_path().filename().string() : std::string();
}

namespace {

std::mutex presetNameProviderLock;
std::function<std::optional<std::string>()> presetNameProvider;

std::mutex outputRendererLock;
std::shared_ptr<ItemOutputRenderer> outputRenderer;

std::shared_ptr<ItemOutputRenderer> currentOutputRenderer() {
    std::lock_guard guard(outputRendererLock);
    // The caller gets its own shared_ptr, so a renderer replaced during a render lives on until
    // that render is done with it.
    return outputRenderer;
}

bool onMainThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

Variables savedVariables() {
    return CustomVariableStore::variableValues(QSettings());
}

// A picture's size, when it has one.
std::optional<PixelSize> pictureSize(const std::optional<Image>& image) {
    if (!image || image->isEmpty()) {
        return std::nullopt;
    }
    return image->size();
}

} // namespace

void setItemOutputRenderer(std::shared_ptr<ItemOutputRenderer> renderer) {
    std::lock_guard guard(outputRendererLock);
    outputRenderer = std::move(renderer);
}

void Item::setSelectedPresetNameProvider(std::function<std::optional<std::string>()> provider) {
    std::lock_guard guard(presetNameProviderLock);
    presetNameProvider = std::move(provider);
}

std::string Item::selectedPresetName() {
    // The provider is asked on the application's thread alone; elsewhere, or without an
    // application, the name is empty. Work on other threads that needs the name has to pass
    // presetName to nameTemplateContext().
    if (!onMainThread()) return {};
    std::function<std::optional<std::string>()> provider;
    {
        std::lock_guard guard(presetNameProviderLock);
        provider = presetNameProvider;
    }
    // Called on a copy outside the lock, so the provider may itself set another provider.
    return provider ? provider().value_or(std::string()) : std::string();
}

NameTemplateContext Item::nameTemplateContext(std::string_view templateText, const ProcessParams& settings,
                                              int64_t index, Instant exportDate,
                                              const std::optional<Variables>& variables,
                                              const std::optional<std::string>& presetName) const {
    const Effective e(settings);
    NameTemplateContext context;
    context.originalName = originalName();
    // Without a slug the context carries none: the template falls back to the original name
    // itself, and leaves it out where the original name stands beside the token already.
    context.describe = describedFilename(*e);
    std::optional<Size> output;
    // Sizes are worked out when the template mentions them, since they may need a file probe or
    // even a full render. The saved variables and the preset name further down are fetched on
    // demand for the same reason.
    if (NameTemplate::usesPixelSize(templateText)) {
        const bool exportDimensions = NameTemplate::usesExportDimensions(templateText);
        const auto rendered = [&]() -> std::optional<Size> {
            const auto size = outputPixelSize(*e);
            return size ? std::optional<Size>(size->size()) : std::nullopt;
        };
        if (const auto size = pixelSize()) {
            context.dimension = RenameParams::dimensionLabel(size->width, size->height);
            const ImageGeometry geometry = this->geometry(*e);
            const Size turned = RotateParams::rotatedSize(size->size(), geometry.rotation);
            const Size frame = Straighten::frameSize(turned, geometry.straighten);
            const Size cropped = e->crop.outputSize(frame, geometry.cropRect);
            // A crop that sets the output size has the last word; the resize step applies to the
            // cropped size otherwise.
            output = e->crop.setsOutputSize() ? cropped : e->resize.outputSize(cropped);
            // Effects and borders can change the size beyond what this arithmetic knows, so the
            // rendered picture is asked. If it gives no size, the calculated one stands.
            if (exportDimensions && (e->effects.enabled || e->border.enabled)) {
                if (const auto size = rendered()) {
                    output = size;
                }
            }
        } else if (exportDimensions) {
            output = rendered();
        }
    }
    // A fractional result is left out of the name rather than rounded: 1200.0 becomes 1200, while
    // 1199.5 leaves the width unset. Width and height are judged separately.
    if (output && output->width == std::floor(output->width)) {
        context.exportWidth = int64_t(output->width);
    }
    if (output && output->height == std::floor(output->height)) {
        context.exportHeight = int64_t(output->height);
    }
    context.index = index;
    context.exportDate = exportDate;
    context.timeZone = TimeZone::current();
    context.originalFolderName = originalFolderName();
    if (presetName) {
        context.presetName = *presetName;
    } else if (templateText.find(RenameParams::presetToken) != std::string_view::npos) {
        context.presetName = selectedPresetName();
    }
    context.formatExtension = std::string(fileExtension(e->compression.format));
    if (variables) {
        context.variables = *variables;
    } else if (!NameTemplate::variableNames(templateText).empty()) {
        context.variables = savedVariables();
    }
    return context;
}

std::vector<std::string> Item::relativeFolder(const ProcessParams& settings, int64_t index) const {
    const Effective e(settings);
    const std::string folderTemplate = e->exportParams.saveToOriginalFolder ? e->exportParams.originalFolderTemplate()
                                                                            : e->exportParams.subfolderTemplate;
    if (folderTemplate.empty()) {
        return {};
    }
    return NameTemplate::relativeFolder(
        folderTemplate, nameTemplateContext(folderTemplate, *e, index, std::chrono::system_clock::now()));
}

MetadataValues Item::metadataValues(const ProcessParams& settings, const std::optional<std::string>& newFilename,
                                    Instant exportDate, int sequence, const std::optional<Variables>& variables) const {
    const Effective e(settings);
    ExportTextValues text = e->exportTextValues(exportDate, variables, savedVariables);
    const TimeZone timeZone = TimeZone::current();
    // Even when no metadata is written, the export texts are handed on with the date and time
    // zone, as they do not depend on the metadata settings.
    if (!e->metadata.writesValues()) {
        return MetadataValues(std::nullopt, std::nullopt, exportDate, std::nullopt, 0, std::nullopt, timeZone,
                              std::move(text));
    }
    const MetadataWriteParams& write = e->metadata.write;
    std::optional<std::string> title;
    std::optional<std::string> description;
    if (e->metadata.writesFields()) {
        std::optional<std::string> newName;
        // A title taken from the new name prefers the filename the caller already settled on.
        // Without one the rename pattern is evaluated with index 0, which can differ from the name
        // given in a batch; with renaming off the original name serves.
        if (write.titleSource == MetadataWriteParams::TitleSource::newName) {
            if (newFilename) {
                newName = newFilename;
            } else if (e->rename.enabled) {
                newName = e->rename.rename(nameTemplateContext(e->rename.text(), *e, 0, exportDate, variables));
            } else {
                newName = originalName();
            }
        }
        title = write.title(originalName(), newName, QLocale::system().name().toStdString());
        if (write.descriptionSource == MetadataWriteParams::DescriptionSource::describe) {
            description = caption(*e);
        }
    }
    std::optional<Instant> fileDate;
    if (write.date.mode == MetadataDateParams::Mode::fromFile) {
        // The original's date; a pasted or downloaded image has only its working copy.
        const auto& source = m_volatileURL->originalURL();
        if (const auto date = pluff::fileDate(source.value_or(m_volatileURL->tmpURL()), write.date.fileDate)) {
            fileDate = Instant(std::chrono::milliseconds(date->toMSecsSinceEpoch()));
        }
    }
    return MetadataValues(std::move(title), std::move(description), exportDate, fileDate,
                          write.date.usesSequence() ? sequence : 0, reverseGeocodedPlaceNames(write.location),
                          timeZone, std::move(text));
}

namespace {

// The date entries of a file's Exif block as an image-property dictionary. libvips gives each Exif
// entry as its text followed by a description in brackets, which the date reader ignores.
PropertyDict exifDateProperties(const fs::path& path) {
    PropertyDict properties = makePropertyDict();
    initImageLayer();
    try {
        const vips::VImage header = vips::VImage::new_from_file(
            path.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        const auto copy = [&](const char* field, std::string_view dict, std::string_view key) {
            // An absent field has type 0 and is skipped. Asking for it directly would throw, and
            // the dates after it would then be lost as well.
            const GType type = header.get_typeof(field);
            if (type == G_TYPE_STRING || type == VIPS_TYPE_REF_STRING) {
                properties[std::string(dict)][std::string(key)] = std::string(header.get_string(field));
            }
        };
        copy("exif-ifd2-DateTimeOriginal", kCGImagePropertyExifDictionary, kCGImagePropertyExifDateTimeOriginal);
        copy("exif-ifd2-DateTimeDigitized", kCGImagePropertyExifDictionary, kCGImagePropertyExifDateTimeDigitized);
        copy("exif-ifd0-DateTime", kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFDateTime);
    } catch (const vips::VError&) {
        // libvips collects error text in a buffer of its own; left there, it would turn up in the
        // message of a later, unrelated failure. Entries copied before the error are kept.
        vips_error_clear();
    }
    return properties;
}

} // namespace

std::optional<MetadataDate> Item::captureDate() const {
    return MetadataDateFormat::captureDate(exifDateProperties(m_volatileURL->tmpURL()));
}

std::optional<PixelSize> Item::outputPixelSize(const ProcessParams& settings) const {
    const std::shared_ptr<ItemOutputRenderer> renderer = currentOutputRenderer();
    const Effective e(settings);
    if (renderer) {
        // A picture already made for encoding has the true size, so it answers before the cache is
        // looked at, and no geometry has to be worked out.
        if (const auto cached = renderer->cachedEncodingImage(*this, *e)) {
            return pictureSize(cached);
        }
    }
    // Read before rendering: a render that overlaps an effect edit is stored under the old
    // generation and not used again.
    const ImageGeometry geometry = this->geometry(*e);
    const std::uint64_t generation = outputSizeGeneration();
    {
        std::lock_guard guard(m_fileInfoLock);
        // A cached size counts only while the effect generation, the geometry and the settings
        // that shape the encoded picture all agree. Geometry is compared as well because hand
        // edits and analyses change the output without touching the settings.
        if (m_cachedOutputSize && m_cachedOutputSize->generation == generation &&
            m_cachedOutputSize->geometry == geometry &&
            m_cachedOutputSize->settings->sameEncodedOutputIgnoringWrittenValues(settings)) {
            return m_cachedOutputSize->size;
        }
    }
    if (!renderer) {
        return std::nullopt;
    }
    // The render runs outside m_fileInfoLock, so other threads can still ask for file and pixel
    // sizes meanwhile. A render without a size is not cached and is tried again next time.
    const auto size = pictureSize(renderer->processedImage(*this, *e));
    if (size) {
        std::lock_guard guard(m_fileInfoLock);
        m_cachedOutputSize = CachedOutputSize{std::make_shared<const ProcessParams>(settings), geometry, generation, *size};
    }
    return size;
}

std::map<Uuid, int> itemIndicesByID(const std::vector<std::shared_ptr<Item>>& items) {
    std::map<Uuid, int> indices;
    for (int i = 0; i < int(items.size()); ++i) {
        // emplace() keeps the first entry, so an item listed twice has the index of its first
        // place: for a, b, a the result is a at 0 and b at 1. Null items are not allowed.
        indices.emplace(items[i]->id(), i);
    }
    return indices;
}

std::string exportFilename(const Item& item, const ProcessParams& settings, int64_t index,
                           std::optional<Instant> exportDate, const std::optional<Variables>& variables) {
    const Effective e(settings);
    std::string name;
    if (e->rename.enabled) {
        name = e->rename.rename(item.nameTemplateContext(e->rename.text(), *e, index,
                                                         exportDate.value_or(std::chrono::system_clock::now()),
                                                         variables));
    } else {
        // Without renaming, the original name still has to be made fit for a single path
        // component; the index, date and variables then play no part.
        name = NameTemplate::componentSafe(item.originalName());
    }
    return outputFilename(name, fileExtension(e->compression.format));
}

std::vector<std::string> exportFilenames(const std::vector<std::shared_ptr<Item>>& items,
                                         const ProcessParams& settings, std::optional<Instant> exportDate,
                                         const std::optional<Variables>& variables) {
    const Effective e(settings);
    std::vector<std::string> names;
    names.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Without an export date each name takes the clock's time when its turn comes, so a batch
        // whose names must share one moment has to pass the date in.
        names.push_back(exportFilename(*items[i], *e, int64_t(i), exportDate, variables));
    }
    // Names are made distinct across the whole list, so one item's result can depend on the
    // others; calling exportFilename() for a single item does not show that.
    return uniqueNames(names, true);
}

} // namespace pluff
