/*
 * Fetches chosen photos into private folders, checks that each decodes, and hands the good ones to
 * the import together with their photographers' credits. addUnsplashPhotos() drives it: a batch
 * keeps a limited number of single downloads going, and each download makes a randomly named
 * folder holding one file. Outcomes are kept by input number, so files and failures come out in
 * the order of the photos. Credits are matched to the imported items by standardized path, and the
 * folders are removed once the import has ended. Decoding and folder removal run in the
 * background; everything that touches the download objects runs on the main thread.
 */
#include "Pluff/Unsplash/UnsplashDownloads.h"

#include "Pluff/Items/Item.h"
#include "Pluff/Items/WorkingCopy.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/ShellRequests.h"
#include "Pluff/Unsplash/UnsplashClient.h"
#include "Pluff/Unsplash/UnsplashConfiguration.h"
#include "Pluff/Unsplash/UnsplashSearchModel.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Image/ImageCompleteness.h"
#include "PluffCore/Naming/Slugs.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace pluff {

namespace {

// Takes the list by value because the job outlives the caller. Errors are dropped: a folder that
// stays behind can still go in removeStaleUnsplashDownloads().
void removeFoldersLater(std::vector<fs::path> folders) {
    if (folders.empty()) return;
    runInBackground([folders = std::move(folders)] {
        for (const auto& folder : folders) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    });
}

// Letters and digits of any script pass; '/' and '.' do not, so an id cannot add a folder level or
// an extension to the file name.
bool isIdCharacter(QChar c) { return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_') || c == QLatin1Char('-'); }

} // namespace

// Both levels have to be private folders; when either cannot be had there is no downloads folder,
// and a download ends as notSaved.
std::optional<fs::path> unsplashDownloadsFolder() {
    const auto imports = Folders::privateFolder(privateImportsFolderLocation().filename().string());
    if (!imports) return std::nullopt;
    return Folders::privateFolderAt(*imports / unsplashDownloadsFolderName);
}

std::string unsplashSlug(std::string_view text) {
    std::string latin = latinASCII(text);
    // Lower-cases A to Z by hand, so the result does not depend on the process's locale.
    std::transform(latin.begin(), latin.end(), latin.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    std::string joined;
    for (const std::string& word : slugWords(latin)) {
        if (!joined.empty()) joined += '-';
        joined += word;
    }
    // The limit counts bytes and may fall inside a word.
    if (joined.size() > 60) joined.resize(60);
    return joined;
}

// Joins the parts that are not empty with hyphens. The slug "ana-li" and the id "aB/9" give
// "ana-li-aB9-unsplash.jpg"; with neither, the name is still "unsplash.jpg". The id keeps its
// case.
std::string unsplashFileName(const UnsplashPhoto& photo) {
    std::string photographer = unsplashSlug(photo.user.name);
    if (photographer.empty()) photographer = unsplashSlug(photo.user.username);
    QString id = QString::fromStdString(photo.id);
    id.removeIf([](QChar c) { return !isIdCharacter(c); });
    std::string name;
    for (const std::string& part : {photographer, id.toStdString(), std::string("unsplash")}) {
        if (part.empty()) continue;
        if (!name.empty()) name += '-';
        name += part;
    }
    return name + ".jpg";
}

SourceCredit unsplashCredit(const UnsplashPhoto& photo) {
    return {photo.user.name, photo.user.links.html.toString(QUrl::FullyEncoded).toStdString(),
            photo.links.html.toString(QUrl::FullyEncoded).toStdString()};
}

// MARK: - Why a download failed

UnsplashError errorCase(UnsplashDownloadProblem problem) {
    // Only a failure to reach the host counts as offline; a full disk or a damaged file is folded
    // into unavailable, so reasonText() is the one that tells them apart.
    return problem == UnsplashDownloadProblem::unreachable ? UnsplashError::offline : UnsplashError::unavailable;
}

QString reasonText(UnsplashDownloadProblem problem) {
    switch (problem) {
    case UnsplashDownloadProblem::unreachable: return message(UnsplashError::offline);
    case UnsplashDownloadProblem::refused:
    case UnsplashDownloadProblem::notOnImageHost: return message(UnsplashError::unavailable);
    case UnsplashDownloadProblem::tooLarge:
        return unsplashText("The photo’s file is larger than 100 MB.", "Unsplash download refused: the file is over the size limit");
    case UnsplashDownloadProblem::incomplete:
        return unsplashText("The download stopped before the whole photo came.",
                    "Unsplash download: the file was cut short, stalled or its compression was damaged");
    case UnsplashDownloadProblem::notAnImage:
        return unsplashText("The file that came isn’t a readable image.", "Unsplash download: the file does not decode as an image");
    case UnsplashDownloadProblem::notSaved:
        return unsplashText("The photo couldn’t be saved on this computer.", "Unsplash download: the file could not be written");
    }
    // Reached only by a value that none of the cases names; with no default label, compilers can
    // warn when an enumerator is added and not handled.
    return message(UnsplashError::unavailable);
}

// Writes two sentences for each distinct problem: the reason, then the photos it hit. Two
// incomplete photos by Ana and Ben followed by a refused one by Cy give the "stopped" reason,
// "Couldn’t add 2 photos by Ana and Ben.", the "unavailable" message and "Couldn’t add the photo
// by Cy."
QString unsplashDownloadFailureText(const std::vector<UnsplashDownloadFailure>& failures) {
    // Reasons in order of first appearance, each with its photos.
    std::vector<std::pair<UnsplashDownloadProblem, std::vector<const UnsplashPhoto*>>> groups;
    for (const auto& failure : failures) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == failure.problem; });
        if (group == groups.end()) group = groups.insert(groups.end(), {failure.problem, {}});
        // The groups point into the caller's list, which stays unchanged until the text is done.
        group->second.push_back(&failure.photo);
    }
    QStringList sentences;
    for (const auto& [problem, photos] : groups) {
        QStringList names;
        for (const UnsplashPhoto* photo : photos) {
            const QString name = QString::fromStdString(photo->user.name.empty() ? photo->user.username : photo->user.name);
            // Each photographer is named once, so the names can be fewer than the photos: five
            // photos by two people read "5 photos by Ana and Ben".
            if (!name.isEmpty() && !names.contains(name)) names.push_back(name);
        }
        QString who;
        if (names.size() == 1) {
            who = names[0];
        } else if (names.size() == 2 || names.size() == 3) {
            // Three names become "Ana, Ben and Cy": all but the last are joined by commas first.
            // One arg() call fills both places, so a "%2" inside a name is not taken for a
            // placeholder.
            who = unsplashText("%1 and %2", "Unsplash: the last two of a list of photographers")
                      .arg(QStringList(names.begin(), names.end() - 1).join(QStringLiteral(", ")), names.back());
        } else if (names.size() > 3) {
            // Two names are spelled out and the rest counted: five photographers give "Ana, Ben
            // and 3 others".
            who = unsplashText("%1 and %2 others", "Unsplash: the first photographers of a long list")
                      .arg(QStringList(names.begin(), names.begin() + 2).join(QStringLiteral(", ")))
                      .arg(names.size() - 2);
        }
        QString which;
        // The wording without names is for photos that carry neither a name nor a username.
        if (photos.size() == 1)
            which = who.isEmpty() ? unsplashText("Couldn’t add the photo.", "Unsplash: one photo failed")
                                  : unsplashText("Couldn’t add the photo by %1.",
                                                                "Unsplash: one photo failed; the placeholder is its photographer")
                                        .arg(who);
        else
            which = who.isEmpty() ? unsplashText("Couldn’t add %1 photos.", "Unsplash: photos failed")
                                        .arg(photos.size())
                                  : unsplashText("Couldn’t add %1 photos by %2.",
                                                                "Unsplash: photos failed; the count, then their photographers")
                                        .arg(photos.size())
                                        .arg(who);
        sentences << reasonText(problem) << which;
    }
    return sentences.join(QLatin1Char(' '));
}

// MARK: - One photo

bool decodesAsImage(const fs::path& file) {
    // Whatever is thrown while probing, loading or reading means the file does not decode; nothing
    // escapes to the background queue that runs this.
    try {
        if (!isCompleteImage(file)) return false;
        LoadOptions options;
        options.sequential = true;
        // A JPEG is decoded through every scan at an eighth of its size as well; other formats are
        // decoded whole (a HEIF's stored thumbnail would stand in for its picture).
        if (Image::probe(file).format == "jpeg") options.atLeast = PixelSize{64, 64};
        // libvips works lazily: loading only sets up the decoding, so damage further down the file
        // would go unnoticed without the average below. That needs one pass from top to bottom,
        // which sequential access allows.
        const Image image = Image::load(file, options);
        (void)image.vips().avg(); // reads every pixel; fails on a damaged one
        return true;
    } catch (...) {
        return false;
    }
}

// Checks the link before anything is created on disk, then makes the folder and the file, then
// starts the transfer. Problems found here are reported on a later turn, so the owner has the
// pointer stored before its callback runs.
UnsplashPhotoDownload::UnsplashPhotoDownload(const UnsplashPhoto& photo, const UnsplashDownloadOptions& options,
                                             std::function<void(UnsplashDownloadOutcome)> done, QObject* parent)
    : QObject(parent), m_done(std::move(done)) {
    auto failLater = [this](UnsplashDownloadProblem problem) {
        // Queued on this object, so the report is dropped if the download is deleted first.
        QMetaObject::invokeMethod(this, [this, problem] { finish(problem); }, Qt::QueuedConnection);
    };
    const auto base = options.imageBase ? options.imageBase : unsplashImageBaseURL(unsplashSettings());
    if (!base || !hasOriginOf(photo.urls.full, *base)) {
        logs::unsplash().error("Photo " + photo.id + " was left out: its file is not on the image host");
        failLater(UnsplashDownloadProblem::notOnImageHost);
        return;
    }
    const auto folder = options.folder.empty() ? unsplashDownloadsFolder() : std::optional<fs::path>(options.folder);
    if (!folder) {
        failLater(UnsplashDownloadProblem::notSaved);
        return;
    }
    const fs::path own = *folder / Uuid::random().text();
    // A plain mkdir fails when the path already exists, so the folder is known to be new and open
    // to this user only.
    if (::mkdir(own.c_str(), 0700) != 0) {
        failLater(UnsplashDownloadProblem::notSaved);
        return;
    }
    // Set only after mkdir succeeded: from here on finish() and the destructor remove the folder,
    // and they must not remove one that was not made here.
    m_folder = own;
    m_file = std::make_unique<QFile>(QString::fromStdString((own / unsplashFileName(photo)).string()));
    // NewOnly refuses an existing file. On failure finish() also removes the folder just made.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        failLater(UnsplashDownloadProblem::notSaved);
        return;
    }

    QNetworkRequest request(photo.urls.full);
    // The file is on disk already; the memory cache is for the search window's images.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkAccessManager& network = options.network ? *options.network : unsplashNetwork();
    m_transfer = std::make_unique<Transfer>(
        network, request, options.limits,
        [this](TransferResult result) {
            // The transfer is inside its own completion: it goes on a later turn.
            m_transfer.release()->deleteLater();
            // The result is the callback's own copy. With m_transfer already released, deleting
            // this download from here on does not destroy the transfer in the middle of its
            // completion.
            transferred(result);
        },
        [this](const QByteArray& piece) { return m_file->write(piece) == piece.size(); });
}

void UnsplashPhotoDownload::transferred(const TransferResult& result) {
    using Failure = TransferResult::Failure;
    // A failed transfer is sorted out before the status is looked at, because one that broke off
    // halfway may carry a good status as well.
    switch (result.failure) {
    case Failure::network:
    case Failure::cancelled: return finish(UnsplashDownloadProblem::unreachable);
    case Failure::timedOut:
        // A photo that began to come was reached; it stalled.
        return finish(result.status ? UnsplashDownloadProblem::incomplete : UnsplashDownloadProblem::unreachable);
    case Failure::tooLarge: return finish(UnsplashDownloadProblem::tooLarge);
    case Failure::notStored: return finish(UnsplashDownloadProblem::notSaved);
    case Failure::damaged: return finish(UnsplashDownloadProblem::incomplete);
    case Failure::none: break;
    }
    if (!result.status || *result.status < 200 || *result.status > 299) return finish(UnsplashDownloadProblem::refused);
    // QFile buffers its writes, so a full disk may show only here; close() returns nothing that
    // could be checked.
    if (!m_file->flush()) return finish(UnsplashDownloadProblem::notSaved);
    m_file->close();
    // Decoded off the main thread; the answer comes back only while this download lives.
    const fs::path file = m_file->fileName().toStdString();
    // Made on the main thread and looked at only there; the background job just carries it along.
    QPointer<UnsplashPhotoDownload> self(this);
    OperationQueue::background().addOperation([self, file]() mutable {
        const bool decodes = decodesAsImage(file);
        // Posted to the application object, since this download may be deleted while the decoding
        // runs; its destructor then removes the folder and the answer is dropped.
        QMetaObject::invokeMethod(
            qApp, [self = std::move(self), file, decodes] {
                if (!self) return;
                if (!decodes) return self->finish(UnsplashDownloadProblem::notAnImage);
                // Has to come before finish(): with m_folder still set, the destructor would
                // delete the file just handed over. The receiver now has to remove the folder.
                self->m_folder.clear(); // the file's now
                self->finish(file);
            },
            Qt::QueuedConnection);
    });
}

// Deleting a download is how it is cancelled: the callback does not run. The transfer goes first
// because it writes into m_file, and the folder last, once the file is closed.
UnsplashPhotoDownload::~UnsplashPhotoDownload() {
    m_transfer.reset();
    m_file.reset();
    if (!m_folder.empty()) removeFoldersLater({m_folder});
}

void UnsplashPhotoDownload::finish(UnsplashDownloadOutcome outcome) {
    if (std::holds_alternative<UnsplashDownloadProblem>(outcome)) {
        m_file.reset();
        // Emptying m_folder here keeps the destructor from queuing the same removal again.
        if (!m_folder.empty()) removeFoldersLater({std::exchange(m_folder, {})});
    }
    // The callback moves to a local first, so it stays intact even if it leads to this object's
    // deletion.
    auto done = std::move(m_done);
    if (done) done(std::move(outcome));
}

// MARK: - Several photos

namespace {

// Runs the downloads of one request and reports once. It has no parent and deletes itself after
// reporting. A photo is in m_running from its start to its end, then in either m_files or
// m_failures; the shared key is its place in the input.
class BatchDownload final : public QObject {
public:
    BatchDownload(std::vector<UnsplashPhoto> photos, UnsplashDownloadOptions options, CancelTokenPtr token,
                  std::function<void(UnsplashDownloads)> done)
        : m_photos(std::move(photos)), m_options(std::move(options)), m_token(std::move(token)), m_done(std::move(done)) {
        if (m_token) connect(m_token.get(), &CancelToken::cancelled, this, &BatchDownload::cancel);
        // Starting on a later turn means that the callback does not run inside
        // downloadUnsplashPhotos(), even with no photos or a token cancelled beforehand; both go
        // straight to complete().
        QMetaObject::invokeMethod(this, [this] { startMore(); }, Qt::QueuedConnection);
    }

private:
    bool cancelled() const { return m_token && m_token->isCancelled(); }

    void startMore() {
        // Fills the free places. With a limit of two and three photos, numbers 0 and 1 start now
        // and number 2 when ended() calls again.
        while (!cancelled() && m_running.size() < std::size_t(maximumConcurrentUnsplashDownloads) &&
               m_next < m_photos.size()) {
            const std::size_t number = m_next++;
            auto* download = new UnsplashPhotoDownload(
                m_photos[number], m_options, [this, number](UnsplashDownloadOutcome outcome) {
                    ended(number, std::move(outcome));
                }, this);
            m_running.emplace(number, download);
        }
        // Nothing running after the loop means that no photo is left or that the token was
        // cancelled.
        if (m_running.empty()) complete();
    }

    void ended(std::size_t number, UnsplashDownloadOutcome outcome) {
        if (auto it = m_running.find(number); it != m_running.end()) {
            // This runs inside the download's own finish(), so the object may only go on a later
            // turn.
            it->second->deleteLater();
            m_running.erase(it);
        }
        if (auto* file = std::get_if<fs::path>(&outcome))
            m_files.emplace(number, *file);
        else
            m_failures.emplace(number, std::get<UnsplashDownloadProblem>(outcome));
        startMore();
    }

    void cancel() {
        // Deleted directly, so the transfers stop at once and their folders are removed. None of
        // them calls ended(), which would change the map during this loop.
        for (auto& [number, download] : m_running) delete download;
        m_running.clear();
        complete();
    }

    // After a cancellation, files that had already come are still reported, so that the receiver
    // can remove them; photos that were under way or waiting appear in neither list.
    void complete() {
        // An empty m_done marks a batch that has already reported, as when a cancellation follows
        // the last download.
        if (!m_done) return;
        UnsplashDownloads downloads;
        for (const auto& [number, file] : m_files) downloads.files.emplace_back(m_photos[number], file);
        for (const auto& [number, problem] : m_failures) downloads.failures.push_back({m_photos[number], problem});
        auto done = std::move(m_done);
        deleteLater();
        done(std::move(downloads));
    }

    std::vector<UnsplashPhoto> m_photos;
    UnsplashDownloadOptions m_options;
    CancelTokenPtr m_token;
    std::function<void(UnsplashDownloads)> m_done;
    std::size_t m_next = 0;
    std::map<std::size_t, UnsplashPhotoDownload*> m_running;
    std::map<std::size_t, fs::path> m_files; // by input number
    std::map<std::size_t, UnsplashDownloadProblem> m_failures;
};

} // namespace

void downloadUnsplashPhotos(std::vector<UnsplashPhoto> photos, const UnsplashDownloadOptions& options,
                            CancelTokenPtr token, std::function<void(UnsplashDownloads)> done) {
    // Not a leak: the batch deletes itself in complete().
    new BatchDownload(std::move(photos), options, std::move(token), std::move(done));
}

// MARK: - Credits and clean-up

SourceCreditNotice& SourceCreditNotice::shared() {
    // Kept for the life of the process, so no destructor runs at exit while others may still use
    // it.
    static auto* notice = new SourceCreditNotice;
    return *notice;
}

void applySourceCredits(const UnsplashCreditMap& credits, const std::vector<std::shared_ptr<Item>>& items) {
    bool given = false;
    for (const auto& item : items) {
        // A credit the item already has is kept.
        if (item->sourceCredit()) continue;
        const auto& original = item->volatileURL()->originalURL();
        if (!original) continue;
        // The keys were standardized the same way in addUnsplashPhotos(); a path spelled
        // differently would not be found.
        if (auto it = credits.find(standardizedPath(*original).string()); it != credits.end()) {
            item->setSourceCredit(it->second);
            given = true;
        }
    }
    // One announcement covers all items, and none is made when nothing changed.
    if (given) SourceCreditNotice::shared().announce();
}

void removeUnsplashDownloads(const std::vector<fs::path>& files, const fs::path& downloadsFolder) {
    const auto folder = downloadsFolder.empty() ? unsplashDownloadsFolder() : std::optional<fs::path>(downloadsFolder);
    if (!folder) return;
    std::vector<fs::path> folders;
    for (const auto& file : files) {
        const fs::path own = file.parent_path();
        // Removes only folders lying directly in the downloads folder. With "/d" as that folder,
        // "/d/u/a.jpg" gives "/d/u", while "/d/a.jpg" gives "/d", whose parent differs, and is
        // skipped. The comparison is by text; links are not resolved.
        if (own.parent_path() == *folder && !own.filename().empty()) folders.push_back(own);
    }
    removeFoldersLater(std::move(folders));
}

// Downloads of the present run may be arriving in the same folder meanwhile; their entries are
// dated at or after the launch and stay.
void removeEntriesChangedBefore(const fs::path& folder, std::chrono::system_clock::time_point launch) {
    if (!Folders::isPrivateFolder(folder)) return;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        bool stale = true; // an entry without a date counts as old
        // lstat gives a link's own date, not its target's. The nanoseconds matter: with a launch
        // at 100.4 s, a folder made at 100.9 s would count as 100 s, and so as old, by whole
        // seconds alone.
        if (::lstat(it->path().c_str(), &info) == 0)
            stale = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec) +
                        std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            std::chrono::nanoseconds(info.st_mtim.tv_nsec)) < launch;
        if (!stale) continue;
        // A link goes itself; remove_all never follows one, at any depth.
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

void removeStaleUnsplashDownloads(std::chrono::system_clock::time_point launch) {
    const auto folder = unsplashDownloadsFolder();
    if (!folder) return;
    runInBackground([folder = *folder, launch] { removeEntriesChangedBefore(folder, launch); });
}

// MARK: - Adding

void addUnsplashPhotos(std::vector<UnsplashPhoto> photos, UnsplashClient& client, std::function<void()> beforeImport,
                       CancelTokenPtr token, std::function<void(UnsplashAddOutcome)> done,
                       UnsplashImportEnvironment environment) {
    // Every photo counts as used, whether its download comes or not.
    for (const auto& photo : photos) client.trackDownload(photo);
    // Copied now because the environment itself moves into the callback below.
    UnsplashDownloadOptions options = environment.downloads;
    if (!options.network) options.network = &client.network();
    downloadUnsplashPhotos(
        std::move(photos), options, token,
        [token, beforeImport = std::move(beforeImport), done = std::move(done),
         environment = std::move(environment)](UnsplashDownloads downloads) mutable {
            std::vector<fs::path> files;
            UnsplashCreditMap credits;
            for (const auto& [photo, file] : downloads.files) {
                files.push_back(file);
                // Recorded while photo and file are still paired; the import is given paths only.
                credits.emplace(standardizedPath(file).string(), unsplashCredit(photo));
            }
            const fs::path folder = environment.downloads.folder;
            // The batch hands over what had come before the cancellation, and no import will clean
            // it up, so it is removed here.
            if (token && token->isCancelled()) {
                removeUnsplashDownloads(files, folder);
                return done({true, std::nullopt, {}});
            }
            const auto& failures = downloads.failures;
            for (const auto& failure : failures)
                logs::unsplash().error("Photo " + failure.photo.id + " couldn't be downloaded: " +
                                       reasonText(failure.problem).toStdString());
            if (files.empty()) {
                // A single failure of another kind, such as a refused file, turns the whole
                // outcome into unavailable.
                const bool unreached = std::all_of(failures.begin(), failures.end(), [](const UnsplashDownloadFailure& f) {
                    return f.problem == UnsplashDownloadProblem::unreachable;
                });
                return done({false, unreached ? UnsplashError::offline : UnsplashError::unavailable,
                             unsplashDownloadFailureText(failures)});
            }
            // Some photos came: the import goes ahead, and the missing ones are reported by the
            // file names they would have had. The outcome then carries no error.
            if (!failures.empty()) {
                ImportFailureNotice& notice = environment.import.notice ? *environment.import.notice
                                                                        : ImportFailureNotice::shared();
                std::vector<std::string> names;
                for (const auto& failure : failures) names.push_back(unsplashFileName(failure.photo));
                notice.report((long long)failures.size(), std::move(names));
            }
            closeEffectPackPreview();
            // Runs only when there is something to import, not after a cancellation or a complete
            // failure.
            if (beforeImport) beforeImport();
            // Guarded, because the model may be gone by the time the import ends.
            QPointer<Model> model = environment.import.model ? environment.import.model : &Model::shared();
            importFiles(
                files, ImportDisposition::append(),
                [model, credits = std::move(credits), files, folder] {
                    if (model) applySourceCredits(credits, model->items());
                    // Waits for the import's end, since the import reads from these folders; it
                    // happens even without a model.
                    removeUnsplashDownloads(files, folder);
                },
                environment.import);
            requestMainWindow();
            // Reports once the files are handed to the import, without waiting for the callback
            // above.
            done({});
        });
}

void addDroppedUnsplashPhotos(std::vector<UnsplashPhoto> photos, std::function<void()> beforeImport,
                              std::function<void()> beep, UnsplashImportEnvironment environment) {
    if (photos.empty()) return;
    // On this path the caller's beep and environment are not used. While the window is busy
    // downloading, the drop gets a batch of its own, with no token to cancel it.
    if (UnsplashSearchModel* open = UnsplashSearchModel::open(); open && !open->isDownloading())
        return open->addPhotos(std::move(photos), std::move(beforeImport)); // under the window's progress
    addUnsplashPhotos(
        std::move(photos), UnsplashClient::shared(), std::move(beforeImport), nullptr,
        [beep = std::move(beep)](const UnsplashAddOutcome& outcome) {
            // A drop that failed only in part has no error here and stays silent;
            // addUnsplashPhotos() has already sent its notice.
            if (!outcome.cancelled && !outcome.error) return;
            logs::unsplash().error("Dropped photos couldn't be added: " +
                                   (outcome.cancelled ? std::string("cancelled") : outcome.message.toStdString()));
            if (beep) beep();
        },
        std::move(environment));
}

} // namespace pluff
