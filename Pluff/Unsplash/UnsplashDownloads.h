#pragma once
// Stock photos turned into items of the image list: each use is reported to the service, the
// full-size file of every photo is downloaded into a folder of its own, named after the
// photographer and the photo, imported with the other files in one run, and the new items get the
// photo's credit. The downloads go once the import has its own copies.
//
// - Files: <private imports folder>/"Unsplash Images"/<UUID>/<name>.jpg, the private imports
//   folder being the user's own (Pluff/Items/WorkingCopy.h), so no other local user can read or
//   swap a download. Folders are made 0700.
// - A photo's file is fetched only when its link has the configured image base's scheme, host and
//   port (plain http against https, another host or a file link is refused, and the photo is left
//   out), without the key, without following a redirect, and only up to 100 MiB; an answer without
//   a success status fails that photo.
// - A download counts only when its whole body came (as long as its Content-Length said, its
//   compression decoded to the end) and the file decodes as an image; anything less fails the
//   photo and leaves no file.
// - Failures say why, photo by photo: that Unsplash could not be reached only when no answer came.
// - At most 4 downloads run at once; the files keep the order the photos were given in.
// - Main thread unless said otherwise; removals of files never run on it.

#include "Pluff/Model/ImportController.h"
#include "Pluff/Runtime/CancelToken.h"
#include "Pluff/Unsplash/UnsplashNetwork.h"
#include "Pluff/Unsplash/UnsplashPhoto.h"

#include <QFile>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pluff {

class UnsplashClient;
struct SourceCredit;
class Item;

inline constexpr const char* unsplashDownloadsFolderName = "Unsplash Images";
inline constexpr int maximumConcurrentUnsplashDownloads = 4;
inline constexpr qint64 maximumUnsplashDownloadBytes = qint64(100) << 20;

// The downloads folder, made when missing; none when it or the private folder around it is not
// safely this user's (a link, another owner, open to others).
std::optional<std::filesystem::path> unsplashDownloadsFolder();

// The photographer's slug: spelt in Latin ASCII, lower-cased, the runs of a–z and 0–9 joined by
// "-", cut to 60 characters (so it may end in "-").
std::string unsplashSlug(std::string_view text);
// "<slug of the name, else of the username>-<id>-unsplash.jpg", the id keeping only letters,
// digits, "_" and "-"; empty parts left out.
std::string unsplashFileName(const UnsplashPhoto& photo);

// The credit an added photo's item carries: the photographer's name, profile and the photo's page.
SourceCredit unsplashCredit(const UnsplashPhoto& photo);

struct UnsplashDownloadOptions {
    QNetworkAccessManager* network = nullptr;  // none: the shared session
    std::optional<QUrl> imageBase;             // none: the settings'
    std::filesystem::path folder;              // empty: unsplashDownloadsFolder()
    TransferLimits limits{maximumUnsplashDownloadBytes, std::chrono::seconds(60), std::chrono::minutes(10)};
};

// Why a photo's download failed.
enum class UnsplashDownloadProblem {
    unreachable,    // no answer came: the connection failed or timed out first
    refused,        // the answer was not the photo: a status outside 200–299, a redirect
    notOnImageHost, // its link is not on the configured image host, so it was never fetched
    tooLarge,       // larger than the download limit
    incomplete,     // cut short, stalled after it began, or its compression damaged
    notAnImage,     // the file does not decode as an image
    notSaved,       // it could not be written here (no private folder, a full disk)
};

// The case the search window's state takes for it: `offline` only for `unreachable`.
UnsplashError errorCase(UnsplashDownloadProblem problem);
// The sentence that says why: the service's own texts where they fit, else the photo's reason.
QString reasonText(UnsplashDownloadProblem problem);

struct UnsplashDownloadFailure {
    UnsplashPhoto photo;
    UnsplashDownloadProblem problem;
};

// What the user reads when photos could not be added: for each reason (in order of first
// appearance) its sentence, then which photos, by photographer ("Couldn’t add the photo by Ada
// Lovelace.", "Couldn’t add 3 photos by Ada Lovelace and Grace Hopper."). Empty for no failures.
QString unsplashDownloadFailureText(const std::vector<UnsplashDownloadFailure>& failures);

using UnsplashDownloadOutcome = std::variant<std::filesystem::path, UnsplashDownloadProblem>;

// One photo's download into a new folder of its own. The completion runs once, later: the file,
// or why there is none. Destroying the object first stops the download and removes its folder,
// without the completion.
class UnsplashPhotoDownload final : public QObject {
    Q_OBJECT
public:
    UnsplashPhotoDownload(const UnsplashPhoto& photo, const UnsplashDownloadOptions& options,
                          std::function<void(UnsplashDownloadOutcome)> done, QObject* parent = nullptr);
    ~UnsplashPhotoDownload() override;

private:
    void transferred(const TransferResult& result);
    void finish(UnsplashDownloadOutcome outcome);

    std::function<void(UnsplashDownloadOutcome)> m_done;
    std::unique_ptr<Transfer> m_transfer;
    std::filesystem::path m_folder; // while the download owns it
    std::unique_ptr<QFile> m_file;
};

// Whether the file decodes as an image, every pixel of it (at a reduced size where the format
// allows). Any thread.
bool decodesAsImage(const std::filesystem::path& file);

struct UnsplashDownloads {
    std::vector<std::pair<UnsplashPhoto, std::filesystem::path>> files; // in input order
    std::vector<UnsplashDownloadFailure> failures;                      // in input order
};

// Downloads the photos, 4 at a time, and completes once, later, with the files that came and the
// photos that failed, in input order. A cancelled token stops the running downloads (their
// folders go) and starts no more; the completion then has what had come before.
void downloadUnsplashPhotos(std::vector<UnsplashPhoto> photos, const UnsplashDownloadOptions& options,
                            CancelTokenPtr token, std::function<void(UnsplashDownloads)> done);

// Credits by the standardized path (Pluff/Runtime/FolderAccess.h) of each downloaded file.
using UnsplashCreditMap = std::map<std::string, SourceCredit>;
// Gives every item whose original is in the map, and that has no credit yet, its credit, and
// tells of it through sourceCreditsChanged().
void applySourceCredits(const UnsplashCreditMap& credits, const std::vector<std::shared_ptr<Item>>& items);

// Tells, on the main thread, that items were given credits (what shows a credit reads it again).
class SourceCreditNotice final : public QObject {
    Q_OBJECT
public:
    static SourceCreditNotice& shared();
    void announce() { emit sourceCreditsChanged(); }

signals:
    void sourceCreditsChanged();
};

// Removes each file's folder (inside the downloads folder only; empty: unsplashDownloadsFolder()),
// off the main thread.
void removeUnsplashDownloads(const std::vector<std::filesystem::path>& files,
                             const std::filesystem::path& downloadsFolder = {});
// Removes, off the main thread, every entry of the downloads folder last changed before the
// launch; links are removed themselves, never followed.
void removeStaleUnsplashDownloads(std::chrono::system_clock::time_point launch);
// The same, at once, in `folder` (for tests).
void removeEntriesChangedBefore(const std::filesystem::path& folder, std::chrono::system_clock::time_point launch);

struct UnsplashAddOutcome {
    bool cancelled = false;
    // When not one photo came: `offline` when no answer came for any of them, else `unavailable`,
    // and the text that says why and names them.
    std::optional<UnsplashError> error;
    QString message;
};

struct UnsplashImportEnvironment {
    ImportEnvironment import;          // the model and notice to import into; none: the shared ones
    UnsplashDownloadOptions downloads; // none set: the client's session and the settings' image base
};

// Reports every photo's use, downloads them, reports the ones that failed to the import notice
// (with the names their files would have had), closes a showing effect pack preview, runs
// `beforeImport`, imports the files (appending) and asks for the main window. The completion runs
// once the import has started; the credits arrive with the import's end. When not one photo came,
// nothing is imported or reported and the outcome says why; when the token is cancelled, whatever
// came is removed and nothing is imported.
void addUnsplashPhotos(std::vector<UnsplashPhoto> photos, UnsplashClient& client, std::function<void()> beforeImport,
                       CancelTokenPtr token, std::function<void(UnsplashAddOutcome)> done,
                       UnsplashImportEnvironment environment = {});

// Photos dropped on the main window: handed to the open search window when it is idle, else added
// here with the shared client; a failure is logged and answered with `beep`.
void addDroppedUnsplashPhotos(std::vector<UnsplashPhoto> photos, std::function<void()> beforeImport,
                              std::function<void()> beep, UnsplashImportEnvironment environment = {});

} // namespace pluff
