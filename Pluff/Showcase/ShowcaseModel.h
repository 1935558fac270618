#pragma once
// The showcase window's model: the user's showcase choices (packs, filters, photos, heroes, output
// settings, each pack's publishing information), the AI copy, and the one long operation at a time
// (an export run, a project save or a describe-all command) with its status, progress and issues.
//
// - Main thread: every member, and every signal. Background work (renders, samples, photo copies on
//   OperationQueue::filterShowcase(), AI requests) hands its results back to the main thread; the
//   cancel flag is the one value other threads read.
// - Stored as it changes, nothing at quit: the "FilterShowcase.*" settings ("packs", "photoNames",
//   "heroes", "output", "galleryPhotos", "showcasePhoto", "destination") and pack-info.json.
//   Bookmarks are paths (Pluff/Runtime/FolderAccess.h).
// - Problems are whole sentences appended to `issues()`; work goes on after a problem.
// - A filter is named everywhere by its effect's id.

#include "Pluff/Runtime/CancelToken.h"
#include "Pluff/Runtime/Keyring.h"
#include "Pluff/Showcase/ShowcaseCopywriter.h"
#include "Pluff/Showcase/ShowcaseCredits.h"
#include "Pluff/Showcase/ShowcaseRecords.h"

#include "PluffCore/Image/Image.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

class EffectsController;
class FileManager;
class PluffPack;
class UserDefaults;

// A count and its noun, "s" added unless the count is 1: "1 image", "3 filters".
std::string countedText(std::size_t n, std::string_view noun);

// What a model works with; tests hand their own.
struct ShowcaseModelParts {
    EffectsController* controller = nullptr; // none: the shared one
    Keyring* keyring = nullptr;              // none: the program's keyring
    FileManager* fileManager = nullptr;      // none: the desktop's
};

class ShowcaseModel : public QObject {
    Q_OBJECT
public:
    using FolderQuestion = std::function<std::optional<std::filesystem::path>(const std::optional<std::filesystem::path>&)>;
    using DescriberFactory = std::function<std::optional<ShowcaseDescriber>(const std::string& effort)>;

    using Parts = ShowcaseModelParts;

    // Restores the stored state in order: pack information, output settings, export folder,
    // showcase photo (else the first reference photo), gallery photos, heroes, the selection (else
    // the first effect pack), the ticks, the copy in the folder's manifests, and whether a key is
    // stored. Never fails.
    ShowcaseModel(UserDefaults& defaults, std::filesystem::path packInfoURL, Parts parts = {}, QObject* parent = nullptr);
    ~ShowcaseModel() override;

    // The file the window gives the model: "Filter Showcase/pack-info.json" in the application's
    // support folder.
    static std::filesystem::path defaultPackInfoURL();
    // The look assistant's reference-photo folder ("PackEditorAI.referenceFolder" in the settings the
    // model was given, the program's own in the window), or none.
    std::optional<std::filesystem::path> referenceFolder() const;
    // Its image files in file-manager order.
    std::vector<std::filesystem::path> referencePhotoURLs() const;

    // MARK: Packs and filters
    std::vector<std::shared_ptr<PluffPack>> effectPacks() const; // effect packs by name, then id
    std::string slug(const PluffPack& pack) const;
    std::vector<ShowcaseFilterRef> filterRefs(const PluffPack& pack) const;
    std::vector<std::shared_ptr<PluffPack>> selectedPacks() const;
    const std::set<std::string>& selectedPackIds() const { return selectedPackIds_; }
    void setSelectedPackIds(std::set<std::string> ids);
    void setPack(const PluffPack& pack, bool selected);
    std::string packsMenuTitle() const;
    const std::set<std::string>& showcaseFilters() const { return showcaseFilters_; }
    const std::set<std::string>& galleryFilters() const { return galleryFilters_; }
    void setShowcaseFilters(std::set<std::string> ids);
    void setGalleryFilters(std::set<std::string> ids);
    std::vector<ShowcaseFilterRef> chosenFilters(const std::set<std::string>& ticked) const;

    // MARK: Photos, destination
    const std::optional<ShowcasePhoto>& showcasePhoto() const { return showcasePhoto_; }
    void setShowcasePhoto(std::optional<ShowcasePhoto> photo);
    // The showcase photo scaled to at most 512 pixels, once loaded.
    const std::optional<Image>& previewImage() const { return previewImage_; }
    const std::vector<ShowcasePhoto>& galleryPhotos() const { return galleryPhotos_; }
    void addGalleryPhotos(const std::vector<std::filesystem::path>& urls);
    void removeGalleryPhoto(const std::filesystem::path& url);
    void rememberPhotoName(const std::string& name, const std::filesystem::path& url);
    const std::optional<std::filesystem::path>& destination() const { return destination_; }
    void setDestination(const std::filesystem::path& folder);
    const std::optional<std::filesystem::path>& lastExportFolder() const { return lastExportFolder_; }
    // The last export's folder, else the export folder, in the file manager.
    void revealLastExport();
    // The export folder in the file manager, when one is chosen.
    void revealDestination();
    void setAskForDestination(FolderQuestion ask) { askForDestination_ = std::move(ask); }
    // Asks for a folder (starting at the current one) and makes the answer the export folder.
    void chooseDestination();
    std::optional<ShowcaseCredit> credit(const ShowcasePhoto& photo) const;

    // MARK: Settings
    double intensity() const { return intensity_; }
    void setIntensity(double intensity);
    ShowcasePairing pairing() const { return pairing_; }
    void setPairing(ShowcasePairing pairing);
    int filtersPerPhoto() const { return filtersPerPhoto_; }
    void setFiltersPerPhoto(int count);
    const ShowcaseOutputSettings& output() const { return output_; }
    void setOutput(ShowcaseOutputSettings output);
    std::vector<ShowcaseGalleryPair> galleryPairs() const;
    std::string gallerySummary() const;
    bool canRenderShowcase() const;

    // MARK: Copy
    const std::map<std::string, ShowcaseFilterCopy>& copies() const { return copies_; }
    std::string description(const std::string& filterID) const;
    // A hand edit of a filter's description: stored and marked edited when it differs.
    void setFilterDescription(const ShowcaseFilterRef& filter, const std::string& text);
    const std::set<std::string>& regenerating() const { return regenerating_; }
    const std::map<std::string, std::string>& descriptionErrors() const { return descriptionErrors_; }
    bool replacesDescriptions() const { return replacesDescriptions_; }
    void setReplacesDescriptions(bool on);
    std::vector<ShowcaseFilterRef> filtersNeedingDescriptions(const std::vector<ShowcaseFilterRef>& refs,
                                                              bool photoChanged, bool replacing) const;
    std::vector<ShowcaseFilterRef> filtersNeedingDescriptions() const;
    void describe(const ShowcaseFilterRef& filter);
    void describeTickedFilters();

    // MARK: Pack information
    const std::map<std::string, ShowcasePackInfo>& packInfo() const { return packInfo_; }
    ShowcasePackInfo packInfo(const PluffPack& pack) const;
    void setProductPath(const std::string& text, const PluffPack& pack);
    void setPriceText(const std::string& text, const PluffPack& pack);
    void setFree(bool free, const PluffPack& pack);
    void setTagline(const std::string& text, const PluffPack& pack);
    void setPackDescription(const std::string& text, const PluffPack& pack);
    std::string filtersKey(const PluffPack& pack) const;
    std::vector<std::shared_ptr<PluffPack>> packsNeedingDescription() const;
    const std::set<std::string>& describingPacks() const { return describingPacks_; }
    const std::map<std::string, std::string>& packDescriptionErrors() const { return packDescriptionErrors_; }
    void describePack(const PluffPack& pack);
    void describeSelectedPacks();

    // MARK: Heroes
    const std::map<std::string, ShowcaseHero>& heroes() const { return heroes_; }
    ShowcaseHero hero(const PluffPack& pack) const;
    void setHeroPhoto(std::optional<ShowcasePhoto> photo, const PluffPack& pack);
    void setHeroFilter(std::optional<std::string> filterID, const PluffPack& pack);
    void setHeroIntensity(double intensity, const PluffPack& pack);
    const std::map<std::string, Image>& heroPreviews() const { return heroPreviews_; }

    // MARK: Projects
    const std::optional<ShowcaseProject>& lastProject() const { return lastProject_; }
    bool canSaveProject() const;
    void saveProject();
    // A project file or a folder holding one; a file outside the current export folder is opened
    // from its own folder.
    void openProject(const std::filesystem::path& location);
    void openProjectFolder(const std::filesystem::path& folder);
    std::vector<std::string> missingProjectPacks() const;
    std::vector<std::string> projectNotices() const;

    // MARK: Export
    std::vector<ShowcaseStage> stagesToRun() const;
    bool canExport() const;
    void exportShowcase();
    void exportToChosenFolder();
    // The window's cancel: the flag at once, and every AI request of the run.
    void cancel();
    bool isExporting() const { return isExporting_; }
    const std::string& status() const { return status_; }
    // The status reports a failure (an export that wrote no image, or some that it could not
    // write): the window shows it in the error colour.
    bool statusIsFailure() const { return statusIsFailure_; }
    double fraction() const { return fraction_; }
    const std::vector<std::string>& issues() const { return issues_; }
    bool hasAPIKey() const { return hasAPIKey_; }
    void refreshAPIKey();
    const ShowcaseCancellation& cancellation() const { return *cancellation_; }
    void setDescriberFactory(DescriberFactory make) { makeDescriber_ = std::move(make); }

    ShowcaseMode mode() const { return mode_; }
    void setMode(ShowcaseMode mode);

    // MARK: The run's building blocks
    using Done = std::function<void()>;
    // Renders the jobs on the showcase queue, at most three at a time; each finished job reports the
    // stage's progress and its problem. `done` gets the first output path of every job with a
    // manifest file that was written (or kept) without a problem and before the cancel flag was set.
    void render(const std::vector<ShowcaseJob>& jobs, ShowcaseStage stage, const std::filesystem::path& folder,
                std::function<void(std::set<std::string>)> done);
    // Runs `body` for items 0..count-1 in order, at most `limit` at once, none started once the
    // cancel flag is set; `finished` runs when every started body has called its `Done`.
    void forEachBounded(std::size_t count, std::size_t limit, std::function<void(std::size_t, Done)> body, Done finished);
    // "<stage label>: <done> of <total> (step <n> of <steps>)" and the fraction of the whole run.
    void reportProgress(ShowcaseStage stage, std::size_t done, std::size_t total);
    void setStagesInRun(std::vector<ShowcaseStage> stages) { stagesInRun_ = std::move(stages); }

signals:
    // Anything the window shows changed.
    void changed();

private:
    struct ShowcaseRun;
    struct GalleryRun;
    struct Export;

    // Creation and storage
    void restore();
    void savePackInfo();
    void saveHeroes();
    void restoreHeroes();
    void saveOutputSettings();
    void saveGalleryPhotos();
    std::optional<ShowcasePhoto> restoredPhoto(const QByteArray& bookmark) const;
    void selectionChanged(const std::set<std::string>& previous);
    std::set<std::string> refreshFromManifests();
    void adoptPackInfoFromPacksJSON();
    void loadPreview(const std::filesystem::path& url);
    void loadHeroPreview(const std::string& packID, const std::optional<std::filesystem::path>& url);
    void setHeroes(std::map<std::string, ShowcaseHero> heroes);
    void setPackInfoEntry(const std::string& packID, ShowcasePackInfo info);
    void addIssue(std::string issue);
    void addIssueOnce(const std::string& issue);
    void announce() { emit changed(); }
    std::shared_ptr<PluffPack> installedPack(const std::string& id) const;
    std::optional<ShowcaseDescriber> makeDescriber(const std::string& effort) const;
    bool photoChanged(const PluffPack& pack) const;

    void sampleJPEG(const ShowcaseLook& look, std::function<void(std::optional<Bytes>)> done);
    void requestCopy(const ShowcaseFilterRef& filter, const ShowcasePhoto& photo, const std::string& photoSlug,
                     double intensity, const ShowcaseDescriber& describer, CancelTokenPtr token,
                     std::function<void(std::optional<std::string> failure)> done);
    // The items of an AI run, at most two at once: `step` does item i and says whether it worked;
    // `progress` gets the counts after each item, `finished` once every started item is done.
    struct DescribeCounts {
        std::size_t done = 0, failed = 0;
    };
    using CountedStep = std::function<void(std::size_t, std::function<void(bool ok)>)>;
    void countEach(std::size_t total, CountedStep step, std::function<void(const DescribeCounts&)> progress,
                   std::function<void(const DescribeCounts&)> finished);
    // The copywriter of a describe-all command, the issues cleared; none, with the no-key issue,
    // without a key.
    std::optional<ShowcaseDescriber> describerForAll();
    // A describe-all command: with nothing to do, that status; else busy with "Describing <done> of
    // <total>…" and its fraction, the cancel flag clear and a new token for its requests, and at the
    // end "Cancelled" or the summary.
    using DescribeStep = std::function<void(std::size_t, CancelTokenPtr, std::function<void(bool ok)>)>;
    void describeAll(std::size_t total, const char* nothingToDo, DescribeStep step,
                     std::function<std::string(const DescribeCounts&)> summary);
    void writePackCopy(std::shared_ptr<PluffPack> pack, const ShowcaseDescriber& describer, CancelTokenPtr token,
                       std::function<void(bool written)> done);

    // The export run
    void startRun(const std::filesystem::path& folder);
    std::optional<std::shared_ptr<ShowcaseRun>> makeShowcaseRun(const std::shared_ptr<PluffPack>& pack,
                                                                const std::filesystem::path& folder);
    std::shared_ptr<GalleryRun> makeGalleryRun(const std::filesystem::path& folder);
    void collectGalleryEntries(GalleryRun& run, const std::function<bool(const std::string&)>& finished);
    void writeShowcaseManifest(ShowcaseRun& run);
    void writeGalleryManifests(GalleryRun& run, const std::optional<std::string>& onlyPack);
    // Stage `index` of the run's stages, then the next; after the last (or a cancel) the run ends.
    void runStage(const std::shared_ptr<Export>& run, std::size_t index);
    void renderShowcaseImages(const std::shared_ptr<Export>& run, Done next);
    void renderGalleryImages(const std::shared_ptr<Export>& run, Done next);
    void describeExportedFilters(const std::shared_ptr<Export>& run, Done next);
    void describeExportedPacks(const std::shared_ptr<Export>& run, Done next);
    void describeGalleryImages(const std::shared_ptr<Export>& run, Done next);
    // An AI stage: its copywriter's effort, the noun of what it skips without a key, how many items
    // it runs, the noun of its count and what the manifests hold once it is over (copy written
    // before, or by it).
    struct AIStage {
        const char* effort;
        const char* skippedNoun;
        std::size_t items;
        const char* noun;
        std::function<std::size_t()> held;
    };
    using AIStep = std::function<void(std::size_t, const ShowcaseDescriber&, std::function<void(bool ok)>)>;
    // Runs the stage's items on its copywriter through `countEach`, reporting progress, and adds
    // "<held> <noun>s (<n> failed)" to the run; without a key skips it with the no-key issue.
    void runAIStage(const std::shared_ptr<Export>& run, ShowcaseStage stage, AIStage what, AIStep step, Done next);
    // The alt text of gallery item `index`, from a sample of its look, into its manifest.
    void writeAltText(std::shared_ptr<GalleryRun> gallery, std::size_t index, CancelTokenPtr token,
                      const ShowcaseDescriber& describer, std::function<void(bool)> done);
    void finishRun(const std::shared_ptr<Export>& run);
    struct HeroPlan;
    std::vector<HeroPlan> heroPlans() const;
    void exportHeroes(const std::filesystem::path& folder, std::vector<std::string>& notes, std::function<void(int)> done);
    std::optional<int> writePacksManifest(const std::vector<ShowcaseOriginal>& originals,
                                          const std::filesystem::path& folder, std::vector<std::string>& notes);

    // Projects
    using CopiedOriginals = std::vector<std::pair<std::filesystem::path, ShowcaseOriginal>>;
    void copyOriginals(const std::filesystem::path& folder, std::function<void(CopiedOriginals)> done);
    void writeProject(const CopiedOriginals& originals, const std::filesystem::path& folder);
    ShowcaseProject makeProject(const CopiedOriginals& originals, const std::optional<ShowcaseProject>& previous,
                                const std::filesystem::path& folder);
    // The installed pack a project's pack stands for: by id, else by name (`packs` in showcase order).
    static std::shared_ptr<PluffPack> matchingPack(const ShowcaseProject::Pack& saved,
                                                   const std::vector<std::shared_ptr<PluffPack>>& packs);
    std::optional<ShowcasePhoto> projectPhoto(const std::string& path, const std::filesystem::path& folder,
                                              const ShowcaseProject& project);

    UserDefaults& defaults_;
    std::filesystem::path packInfoURL_;
    EffectsController& controller_;
    Keyring* keyring_; // none: the program's keyring, asked on every use
    FileManager* fileManager_;
    std::shared_ptr<FileManager> ownedFileManager_;
    std::map<std::string, QByteArray> unresolvedHeroBookmarks_; // kept until the hero gets a photo
    std::optional<std::string> packInfoProblem_;                  // pack-info.json could not be read
    Keyring& keyring() const;

    ShowcaseMode mode_ = ShowcaseMode::showcase;
    std::set<std::string> selectedPackIds_;
    std::optional<ShowcasePhoto> showcasePhoto_;
    std::optional<Image> previewImage_;
    std::set<std::string> showcaseFilters_;
    double intensity_ = 1.0;
    std::map<std::string, ShowcaseFilterCopy> copies_;
    std::set<std::string> regenerating_;
    std::map<std::string, std::string> descriptionErrors_;
    bool replacesDescriptions_ = false;
    std::vector<ShowcasePhoto> galleryPhotos_;
    std::set<std::string> galleryFilters_;
    ShowcasePairing pairing_ = ShowcasePairing::spread;
    int filtersPerPhoto_ = 3;
    std::map<std::string, ShowcasePackInfo> packInfo_;
    std::set<std::string> describingPacks_;
    std::map<std::string, std::string> packDescriptionErrors_;
    std::map<std::string, ShowcaseHero> heroes_;
    std::map<std::string, Image> heroPreviews_;
    std::optional<ShowcaseProject> lastProject_;
    std::map<std::string, std::string> galleryAlts_;
    ShowcaseOutputSettings output_;
    std::optional<std::filesystem::path> destination_;
    bool isExporting_ = false;
    std::string status_;
    bool statusIsFailure_ = false;
    double fraction_ = 0;
    // The images of the running export: written, failed, and why the first one failed.
    std::size_t imagesWritten_ = 0, imagesFailed_ = 0;
    std::string firstImageFailure_;
    std::vector<std::string> issues_;
    std::optional<std::filesystem::path> lastExportFolder_;
    bool hasAPIKey_ = false;
    std::set<std::string> changedCopies_;
    std::map<std::string, std::string> photosInManifests_;
    std::set<std::string> describedWithCurrentPhoto_;
    std::shared_ptr<ShowcaseCancellation> cancellation_ = std::make_shared<ShowcaseCancellation>();
    CancelTokenPtr runToken_; // the AI requests of the running operation
    std::set<std::string> finishedFiles_;
    std::size_t completedJobs_ = 0;
    std::vector<ShowcaseStage> stagesInRun_;
    FolderQuestion askForDestination_;
    DescriberFactory makeDescriber_;
    std::uint64_t previewGeneration_ = 0;
};

} // namespace pluff
