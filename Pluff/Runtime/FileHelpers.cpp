/*
 * Gathers helpers that examine, list, describe, read and write files. Failure is reported in
 * different ways: fileAttributes throws Error, which fileSizeDescription turns into text, while
 * the read and write helpers answer with an empty optional or false. setAsideWhenDamaged builds on
 * those helpers to keep a copy of a file whose content can't be read.
 */
#include "Pluff/Runtime/FileHelpers.h"

#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Localized.h"
#include "PluffCore/Base/TextSearch.h"
#include "PluffCore/Base/Values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pluff {

bool isExistingDirectory(const QUrl& url) {
    return url.isLocalFile() && isExistingDirectory(fs::path(url.toLocalFile().toStdString()));
}

bool isExistingDirectory(const fs::path& path) {
    // The error_code overload makes a failed lookup answer false instead of throwing.
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

const std::string& realHomePath() {
    // The user database is asked first because QDir::homePath follows the HOME variable, which may
    // point elsewhere. The answer is worked out once and kept for the life of the process.
    static const std::string home = [] {
        if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
            return std::string(entry->pw_dir);
        return QDir::homePath().toStdString();
    }();
    return home;
}

// The character after the home part must be a slash: with home "/home/me", "/home/me/Pictures"
// becomes "~/Pictures", but "/home/me2" stays as it is.
std::string abbreviatedFolderPath(const std::string& path, const std::string& home) {
    if (home.empty() || home == "/") return path;
    if (path == home) return "~";
    if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
        return "~" + path.substr(home.size());
    return path;
}

namespace {

bool isHiddenName(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// Appends to entries what lies below the folder. False means the listing could not start and
// nothing was appended, which lets expandFolders keep the folder itself instead.
bool listFolder(const fs::path& folder, std::vector<fs::path>& entries) {
    std::error_code error;
    // A link to a folder is resolved first, so the entries carry the real path and not the link's.
    const fs::path resolved = fs::canonical(folder, error);
    if (error) return false;
    fs::recursive_directory_iterator it(resolved, fs::directory_options::skip_permission_denied, error);
    if (error) return false;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) break; // what was listed so far stands
        if (isHiddenName(it->path())) {
            // Only an entry's own name is tested for the dot, so a hidden folder must not be
            // entered; otherwise ".cache/a.jpg" would be listed as "a.jpg" in its folder.
            if (it->is_directory(error) && !it->is_symlink(error)) it.disable_recursion_pending();
            continue;
        }
        // The type is not checked here, so visible subfolders are listed beside the files in them.
        entries.push_back(it->path());
    }
    return true;
}

} // namespace

// The order of the input is kept. An empty folder adds nothing, and a file given both directly and
// through its folder appears twice.
std::vector<fs::path> expandFolders(const std::vector<fs::path>& urls) {
    std::vector<fs::path> expanded;
    for (const auto& url : urls) {
        std::error_code error;
        if (fs::is_directory(url, error) && listFolder(url, expanded)) continue;
        expanded.push_back(url);
    }
    return expanded;
}

void sortPhotoFiles(std::vector<std::filesystem::path>& files) {
    // Only the last path component is compared; the stable sort keeps files of equal name from
    // different folders in the order they came.
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return compareAsFileNames(a.filename().string(), b.filename().string()) < 0;
    });
}

// Judges by the name alone, so the file need not exist and its content is not read.
bool hasExtensionOfMediaType(const fs::path& path, std::string_view mediaType) {
    if (!path.has_extension()) return false;
    static const QMimeDatabase database;
    const auto types = database.mimeTypesForFileName(QString::fromStdString(path.filename().string()));
    if (types.isEmpty()) return false;
    // The slash makes the whole family name match: "image" accepts "image/png" but not a family
    // that merely begins with those letters.
    const QString prefix = QString::fromUtf8(mediaType.data(), qsizetype(mediaType.size())) + u'/';
    if (types.front().name().startsWith(prefix)) return true;
    // A type can descend from one in another family, so its ancestors are tried before the answer
    // is no.
    for (const QString& ancestor : types.front().allAncestors())
        if (ancestor.startsWith(prefix)) return true;
    return false;
}

fs::path effectPacksDirectory() {
    fs::path folder = Folders::appSupportDirectory() / "Effect Packs";
    std::error_code ec;
    // A failure to create the folder is not reported; the path is returned either way.
    fs::create_directories(folder, ec);
    return folder;
}

// stat follows links, so size, permissions and owner are those of the target, while isSymbolicLink
// describes the path itself. A link whose target is missing therefore throws "fileNotFound".
FileAttributes fileAttributes(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Saved at once, since building the message can overwrite errno.
        int error = errno;
        std::string name = "“" + path.filename().string() + "”";
        if (error == ENOENT || error == ENOTDIR) {
            throw Error("fileNotFound", "The file " + name + " couldn’t be opened because there is no such file.");
        }
        if (error == EACCES) {
            throw Error("noPermission",
                        "The file " + name + " couldn’t be opened because you don’t have permission to view it.");
        }
        throw Error("readFailed", "The file " + name + " couldn’t be opened.");
    }
    QFileInfo info(QString::fromStdString(path.string()));
    FileAttributes attributes;
    attributes.size = static_cast<std::int64_t>(st.st_size);
    attributes.isDirectory = S_ISDIR(st.st_mode);
    attributes.isSymbolicLink = info.isSymLink();
    attributes.creationDate = info.birthTime();
    attributes.modificationDate = info.lastModified();
    // The mask drops the file type bits and keeps the permissions with the set-ID and sticky bits.
    attributes.permissions = st.st_mode & 07777;
    attributes.ownerID = st.st_uid;
    return attributes;
}

QString imageFormatName(const fs::path& path) {
    if (!fileExists(path)) return {};
    static const QMimeDatabase database;
    // Matching goes by extension, so "a.jpg" and "a.jpeg" both give "JPEG" whatever they contain.
    // A type not named below shows its extension in capitals.
    QMimeType type = database.mimeTypeForFile(QString::fromStdString(path.string()), QMimeDatabase::MatchExtension);
    // Camera-raw types all descend from the raw-decoder family in the shared MIME database.
    if (type.inherits(QStringLiteral("image/x-dcraw"))) return QStringLiteral("RAW");
    if (type.inherits(QStringLiteral("image/jpeg"))) return QStringLiteral("JPEG");
    if (type.inherits(QStringLiteral("image/png"))) return QStringLiteral("PNG");
    if (type.inherits(QStringLiteral("image/gif"))) return QStringLiteral("GIF");
    return QString::fromStdString(pathExtension(path.string())).toUpper();
}

QString fileSizeDescription(const fs::path& path) {
    try {
        return QString::fromStdString(binaryString(fileAttributes(path).size));
    } catch (const Error&) {
        return QString::fromStdString(localized("No file"));
    }
}

QString pixelSizeDescription(const PixelSize& size) {
    return QString::number(size.width) + QStringLiteral(" x ") + QString::number(size.height);
}

QString pixelSizeDescription(const Size& size) {
    // Fractions are cut off, not rounded: 1919.9 becomes 1919. NaN and infinity become 0, because
    // converting them to an integer is undefined.
    auto whole = [](double v) { return std::isfinite(v) ? static_cast<std::int64_t>(std::trunc(v)) : 0; };
    return pixelSizeDescription(PixelSize{whole(size.width), whole(size.height)});
}

// An empty file gives an empty string; only a file that can't be opened gives no value.
// setAsideWhenDamaged relies on the difference.
std::optional<std::string> readFileBytes(const fs::path& file) {
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
    return input.readAll().toStdString();
}

bool replaceFileAtomically(const fs::path& file, std::string_view bytes) {
    try {
        return writeFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                   AtomicReplace::replaceExisting);
    } catch (const Error&) {
        return false;
    }
}

std::optional<fs::path> writeFileInNewFolder(const fs::path& folder, const std::string& name, std::string_view bytes) {
    // mkdir fails when the folder already exists, so the remove_all below can only hit a folder
    // made by this call. The mode admits the owner alone, and the parent folder must already
    // exist.
    if (::mkdir(folder.c_str(), 0700) != 0) return std::nullopt;
    const fs::path file = folder / name;
    try {
        if (writeFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                AtomicReplace::neverReplace))
            return file;
    } catch (const Error&) {
    }
    // Reached when the write returned false as well as when it threw, so no half-filled folder
    // stays behind.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return std::nullopt;
}

// True means the file is missing, empty, readable or now copied, so replacing it loses no
// unreadable content. False means its bytes could not be examined or saved. The original stays in
// place, and copy is set only when a copy was written.
bool setAsideWhenDamaged(const fs::path& file, const std::function<bool(const std::string&)>& readsWhole,
                         const QDateTime& now, std::optional<fs::path>& copy) {
    std::error_code error;
    // The link itself is examined, so a link with a missing target doesn't count as absent; its
    // read fails below and gives false.
    fs::file_status status = fs::symlink_status(file, error);
    if (status.type() == fs::file_type::not_found) return true;
    if (!fs::status_known(status)) return false;
    auto bytes = readFileBytes(file);
    if (!bytes) return false; // there, but what it holds cannot be looked at
    if (bytes->empty() || readsWhole(*bytes)) return true;
    // The C locale keeps the stamp the same in every user language.
    const std::string stamp = QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd HHmmss")).toStdString();
    const std::string stem = file.stem().string() + " (unreadable " + stamp + ")";
    const std::string extension = file.extension().string();
    fs::path path = file.parent_path() / (stem + extension);
    // A copy of the same second keeps its place unless it holds these very bytes.
    for (int number = 2; fs::exists(path) && readFileBytes(path) != bytes; ++number) {
        // The number goes before the extension, starting at 2: "x (unreadable …).json" is followed
        // by "x (unreadable …) 2.json".
        path = file.parent_path() / (stem + " " + std::to_string(number) + extension);
    }
    if (!replaceFileAtomically(path, *bytes)) return false;
    copy = std::move(path);
    return true;
}

std::string fileKindName(fs::file_type type) {
    switch (type) {
    case fs::file_type::fifo: return "a named pipe";
    case fs::file_type::character:
    case fs::file_type::block: return "a device";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::directory: return "a folder";
    default: return "not a file";
    }
}

} // namespace pluff
