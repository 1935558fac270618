/*
 * Turns the paths given to an action into a list of files and then into recipes, and writes a
 * recipe's image out as an ordinary file for a window to import. expandInputs looks only at types,
 * sizes and folder listings, so a bad argument fails before loadInputs reads contents.
 * writeImageToTemporaryFile and removeStaleTemporaryFiles share the shortcuts folder and meet
 * through flock: the writer holds its own subfolder locked for the life of the TemporaryImage, and
 * the cleaner passes over a subfolder it cannot lock at once.
 */
#include "Pluff/Actions/ActionInputs.h"

#include "Pluff/Items/WorkingCopy.h"
#include "Pluff/Runtime/FileHelpers.h"

#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Values.h"
#include "PluffCore/Image/PixelLimit.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/EncoderGlue/GlueFiles.h"
#include "PluffCore/Naming/OutputNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pluff {

namespace fs = std::filesystem;

namespace {

bool isInputExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    // The extension keeps its dot, so the size test drops both no extension and a bare ".";
    // "photo.jpg" is looked up as "jpg".
    return extension.size() > 1 && typeIdentifierForExtension(extension.substr(1)).has_value();
}

// Being noreturn, it lets shortcutsFolder end on this call without a return value.
[[noreturn]] void folderFailed(const fs::path& path, const std::string& why) {
    throw Error("fileWriteFailed", "Pluff couldn’t make the folder “" + path.string() + "”: " + why + ".");
}

// A named input is read whole later: refused now when it is no regular file (a pipe would block,
// a device never end) or larger than any picture could need.
void checkNamedFile(const fs::path& path, const fs::file_status& status) {
    if (!fs::is_regular_file(status))
        throw Error("fileReadFailed", "“" + path.string() + "” isn’t an image or recipe file (it is " +
                                          fileKindName(status.type()) + "), so Pluff doesn’t read it.");
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (!error && size > std::uint64_t(maxImageFileBytes()))
        throw Error("fileTooLarge", "“" + path.string() + "” is " + binaryString(std::int64_t(size)) +
                                        ", more than any image Pluff can open needs (" +
                                        binaryString(maxImageFileBytes()) + "), so Pluff doesn’t read it.");
}

} // namespace

std::vector<fs::path> expandInputs(const std::vector<fs::path>& arguments) {
    std::vector<fs::path> files;
    for (const auto& argument : arguments) {
        std::error_code error;
        auto status = fs::status(argument, error);
        // Type none with an error means the status could not be determined, which is reported like
        // a missing path.
        if (status.type() == fs::file_type::not_found || (error && status.type() == fs::file_type::none))
            throw Error("fileNotFound", "The file “" + argument.string() + "” couldn’t be found.");
        if (!fs::is_directory(status)) {
            checkNamedFile(argument, status);
            files.push_back(argument);
            continue;
        }
        // Collected per folder, so sorting stays inside it and the arguments keep their order:
        // "b.png", a folder holding 2.png and 1.png, then "a.png" gives b.png, 1.png, 2.png,
        // a.png.
        std::vector<fs::path> inside;
        fs::directory_iterator it(argument, error), end;
        if (error) throw Error("fileReadFailed", "Pluff couldn’t read the folder “" + argument.string() + "”.");
        for (; it != end; it.increment(error)) {
            const fs::path& path = it->path();
            if (path.filename().string().starts_with(".") || !isInputExtension(path)) continue;
            std::error_code ignored;
            // Drops a subfolder named like a picture; an entry whose type cannot be read is left
            // out silently.
            if (fs::is_regular_file(path, ignored)) inside.push_back(path);
        }
        // A failed increment turns the iterator into the end, so without this check a listing
        // broken off halfway would pass for a complete one.
        if (error) throw Error("fileReadFailed", "Pluff couldn’t read the folder “" + argument.string() + "”.");
        std::sort(inside.begin(), inside.end());
        files.insert(files.end(), inside.begin(), inside.end());
    }
    // Every argument was a folder (a named file is an input), and none held an image directly.
    if (files.empty() && !arguments.empty()) {
        std::string folders;
        // Names three folders at most; five arguments read as the first three "and 2 more".
        for (std::size_t i = 0; i < arguments.size() && i < 3; ++i)
            folders += (i == 0 ? "" : ", ") + ("“" + arguments[i].string() + "”");
        if (arguments.size() > 3) folders += " and " + std::to_string(arguments.size() - 3) + " more";
        throw Error("fileNotFound", "There are no images or recipes directly in " + folders +
                                        ". Pluff reads the files directly in a folder; subfolders aren’t read.");
    }
    return files;
}

// The recipes are all held in memory together, and the first file that fails throws away those
// already read.
std::vector<PluffRecipe> loadInputs(const std::vector<fs::path>& files) {
    std::vector<PluffRecipe> recipes;
    recipes.reserve(files.size());
    for (const auto& file : files) recipes.push_back(recipeFromFile(file));
    return recipes;
}

fs::path shortcutsFolder() {
    const fs::path location = shortcutsFolderLocation();
    // privateFolder gets only the last path component; the folder it answers with is returned, and
    // `location` serves the error text.
    if (auto folder = Folders::privateFolder(location.filename().string())) return *folder;
    folderFailed(location, "a file of that name is in the way");
}

TemporaryImage::TemporaryImage(TemporaryImage&& other) noexcept
    : file_(std::move(other.file_)), lockFd_(std::exchange(other.lockFd_, -1)) {}

// Closing the descriptor gives up the lock but deletes nothing; the image stays until
// removeStaleTemporaryFiles finds it stale.
TemporaryImage::~TemporaryImage() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

TemporaryImage writeImageToTemporaryFile(const PluffRecipe& recipe) {
    std::string name = withoutControlCharacters(recipe.filename);
    // Keeps the file inside its own folder: "trips/beach" becomes "beach", and "trips/" becomes
    // empty and so "Image".
    if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") name = "Image";
    if (fs::path(name).extension().empty())
        if (auto extension = preferredExtension(recipe.type)) name += "." + std::string(*extension);

    fs::path folder = shortcutsFolder() / newUuidString();
    // mkdir fails on an existing name, so two images never share a folder and equal file names
    // cannot collide.
    if (::mkdir(folder.c_str(), 0700) != 0) folderFailed(folder, std::strerror(errno));
    // Locked before anything is in it; close-on-exec, so a window this process starts does not
    // inherit the lock.
    int lockFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0) {
        // Read before close, which may change errno.
        std::string why = std::strerror(errno);
        if (lockFd >= 0) ::close(lockFd);
        folderFailed(folder, why);
    }
    // Built before the write, so the destructor closes the descriptor if writing throws.
    TemporaryImage image(folder / name, lockFd);
    writeFileAtomically(image.file(), recipe.imageData);
    return image;
}

void removeStaleTemporaryFiles(std::chrono::system_clock::time_point launch) {
    fs::path folder;
    try {
        folder = shortcutsFolder();
    } catch (const Error&) {
        return;
    }
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        // Stays true when lstat fails, so an entry without a readable date is removed.
        bool stale = true;
        if (::lstat(it->path().c_str(), &info) == 0) {
            auto changed = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec) +
                           std::chrono::nanoseconds(info.st_mtim.tv_nsec);
            stale = changed < launch;
        }
        if (!stale) continue;
        // An entry still being handed over is locked by the `pluff-cli open` that wrote it; the
        // lock is kept while the entry goes, so nobody takes it in the meantime.
        int lockFd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Plain files and links fail the open above and go without a lock, as writers lock only
        // folders. LOCK_NB keeps the cleanup from waiting until a hand-over ends.
        if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(lockFd);
            continue;
        }
        std::error_code ignored;
        // Errors are dropped so that one entry that will not go does not keep the rest from being
        // removed.
        fs::remove_all(it->path(), ignored);
        if (lockFd >= 0) ::close(lockFd);
    }
}

} // namespace pluff
