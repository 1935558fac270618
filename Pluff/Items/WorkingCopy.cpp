#include "Pluff/Items/WorkingCopy.h"

#include "Pluff/Runtime/OperationQueue.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Uuid.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace pluff {

namespace {

std::string comparablePath(const fs::path& path) {
    std::string text = path.lexically_normal().generic_string();
    if (text.starts_with("/private/")) {
        text.erase(0, 8);
    }
    return text;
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
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    return std::shared_ptr<VolatileFileURL>(new VolatileFileURL(originalURL, extension));
}

std::shared_ptr<VolatileFileURL> VolatileFileURL::makeScratch(const std::string& pathExtension) {
    return std::shared_ptr<VolatileFileURL>(new VolatileFileURL(std::nullopt, pathExtension));
}

VolatileFileURL::~VolatileFileURL() {
    // Never wait for the file system on the releasing thread, except once the application object
    // is gone and nothing can wait on us any more.
    runInBackground([path = m_tmpURL] { removeFileIfPresent(path); }, QueuePriority::low);
}

std::optional<fs::path> VolatileFileURL::persistentOriginalURL() const {
    // Pasted images are written to the session folder; stock photos may still come through the
    // user's temporary directory.
    if (!m_originalURL || isInTemporaryImportFolder(*m_originalURL, userTemporaryDirectory())
        || isInTemporaryImportFolder(*m_originalURL, Folders::tempDir())
        || isInTemporaryImportFolder(*m_originalURL, privateImportsFolderLocation())) {
        return std::nullopt;
    }
    return m_originalURL;
}

fs::path VolatileFileURL::userTemporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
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
    const std::string text = comparablePath(path);
    auto inside = [&text](const fs::path& folderPath) {
        std::string folder = comparablePath(folderPath);
        while (folder.ends_with('/')) {
            folder.pop_back();
        }
        return text.starts_with(folder + "/") && text.size() > folder.size() + 1;
    };
    for (const char* name : temporaryImportFolderNames) {
        if (inside(directory / name)) {
            return true;
        }
    }
    return !shortcuts.empty() && inside(shortcuts);
}

void removeFileIfPresent(const fs::path& path) {
    std::error_code error;
    if (fs::symlink_status(path, error).type() == fs::file_type::not_found || error) {
        return;
    }
    fs::remove(path, error);
}

} // namespace pluff
