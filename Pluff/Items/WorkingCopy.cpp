/*
 * Pairs a source image with a uniquely named file in the session folder and later decides whether
 * that source counts as the user's own. The factories only fix the two paths, and the destructor
 * queues the deletion of the copy. The test for the user's own file is pure text: folders and
 * candidate go through the same normalisation, then a prefix comparison. A loop over many images
 * should call temporaryFolders() once and pass the result to each test.
 */
#include "Pluff/Items/WorkingCopy.h"

#include "Pluff/Runtime/OperationQueue.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Uuid.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace pluff {

namespace {

// Erasing 8 characters keeps the second slash, so "/private/tmp/a" becomes "/tmp/a" and both
// spellings compare equal.
std::string comparablePath(const fs::path& path) {
    std::string text = path.lexically_normal().generic_string();
    if (text.starts_with("/private/")) {
        text.erase(0, 8);
    }
    return text;
}

// What the comparable text of a path inside `folder` starts with: the folder's, ending in one "/".
std::string inside(const fs::path& folder) {
    std::string text = comparablePath(folder);
    while (text.ends_with('/')) {
        text.pop_back();
    }
    return text + "/";
}

// The closing "/" in each prefix keeps "/tmp/Pasted Images 2/a.png" from matching "/tmp/Pasted
// Images/".
bool startsInside(const std::string& text, const std::vector<std::string>& insides) {
    return std::any_of(insides.begin(), insides.end(), [&text](const std::string& folder) {
        return text.starts_with(folder) && text.size() > folder.size();
    });
}

// The insides of the temporary import folders of `directory`, and of `shortcuts` unless empty.
void addImportFolders(std::vector<std::string>& insides, const fs::path& directory, const fs::path& shortcuts) {
    for (const char* name : temporaryImportFolderNames) {
        insides.push_back(inside(directory / name));
    }
    // An empty path would turn into the prefix "/", which every absolute path starts with.
    if (!shortcuts.empty()) {
        insides.push_back(inside(shortcuts));
    }
}

} // namespace

VolatileFileURL::VolatileFileURL(std::optional<fs::path> originalURL, const std::string& extension)
    : m_originalURL(std::move(originalURL)) {
    std::string name = Uuid::random().text();
    if (!extension.empty()) {
        name += "." + extension;
    }
    m_tmpURL = Folders::tempDir() / name;
}

std::shared_ptr<VolatileFileURL> VolatileFileURL::makeForSource(const fs::path& originalURL) {
    std::string extension = originalURL.extension().string();
    // extension() includes the dot and the constructor adds its own, so ".PNG" is passed on as
    // "PNG".
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    return std::shared_ptr<VolatileFileURL>(new VolatileFileURL(originalURL, extension));
}

std::shared_ptr<VolatileFileURL> VolatileFileURL::makeScratch(const std::string& pathExtension) {
    return std::shared_ptr<VolatileFileURL>(new VolatileFileURL(std::nullopt, pathExtension));
}

// The task captures a copy of the path because it may run after this object is gone.
VolatileFileURL::~VolatileFileURL() {
    // Never wait for the file system on the releasing thread, except once the application object
    // is gone and nothing can wait on us any more.
    runInBackground([path = m_tmpURL] { removeFileIfPresent(path); }, QueuePriority::low);
}

std::optional<fs::path> VolatileFileURL::persistentOriginalURL() const {
    return persistentOriginalURL(temporaryFolders());
}

VolatileFileURL::TemporaryFolders VolatileFileURL::temporaryFolders() {
    // Pasted images are written to the session folder; stock photos may still come through the
    // user's temporary directory.
    TemporaryFolders folders;
    const fs::path shortcuts = shortcutsFolderLocation();
    // The shortcuts prefix is added once per directory; the repeats do not change the result of
    // the prefix test.
    for (const fs::path& directory : {userTemporaryDirectory(), Folders::tempDir(), privateImportsFolderLocation()}) {
        addImportFolders(folders.insides, directory, shortcuts);
    }
    return folders;
}

std::optional<fs::path> VolatileFileURL::persistentOriginalURL(const TemporaryFolders& folders) const {
    if (!m_originalURL || startsInside(comparablePath(*m_originalURL), folders.insides)) {
        return std::nullopt;
    }
    return m_originalURL;
}

fs::path VolatileFileURL::userTemporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    // A relative or empty TMPDIR falls back to /tmp, since the prefixes are compared with absolute
    // paths.
    if (tmp && fs::path(tmp).is_absolute()) {
        return tmp;
    }
    return "/tmp";
}

fs::path privateImportsFolderLocation() {
    return Folders::temporaryBase() / ("pluff-imports-" + std::to_string(::getuid()));
}

fs::path shortcutsFolderLocation() {
    return Folders::temporaryBase() / ("pluff-shortcuts-" + std::to_string(::getuid()));
}

bool isInTemporaryImportFolder(const fs::path& path, const fs::path& directory, const fs::path& shortcuts) {
    std::vector<std::string> insides;
    addImportFolders(insides, directory, shortcuts);
    return startsInside(comparablePath(path), insides);
}

void removeFileIfPresent(const fs::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link still counts as present, and remove
    // deletes the link, not its target.
    if (fs::symlink_status(path, error).type() == fs::file_type::not_found || error) {
        return;
    }
    fs::remove(path, error);
}

} // namespace pluff
