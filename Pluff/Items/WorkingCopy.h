#pragma once
// Working copies: the application never works on a user's file in place. Every imported image is
// copied into the session temporary folder first, and every reader uses that copy.
//
// - A VolatileFileURL names one copy: `tmpURL` is <session folder>/<new UUID>.<extension>; the
//   object owns that file alone and deletes it, on a pool thread, shortly after the last
//   reference goes. Making the object does not create the file: its creator copies it there.
// - `originalURL` is the file the copy stands for, kept exactly as given; nothing here ever
//   writes, moves or deletes it. Scratch files have none.
// - Both fields are fixed at creation, so the object is shared across threads without a lock.
//   Hold it by std::shared_ptr (make it with VolatileFileURL::make…).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

class VolatileFileURL {
public:
    // The working-copy name for a source file; the copy keeps the source's extension (case kept).
    // A source without an extension gives a name without a dot.
    static std::shared_ptr<VolatileFileURL> makeForSource(const std::filesystem::path& originalURL);
    // A scratch file with the given extension (for example "png") and no original.
    static std::shared_ptr<VolatileFileURL> makeScratch(const std::string& pathExtension);

    ~VolatileFileURL();
    VolatileFileURL(const VolatileFileURL&) = delete;
    VolatileFileURL& operator=(const VolatileFileURL&) = delete;

    const std::filesystem::path& tmpURL() const { return m_tmpURL; }
    const std::optional<std::filesystem::path>& originalURL() const { return m_originalURL; }
    // The original as far as it is the user's own file: none for scratch files and for files in
    // one of the application's temporary import folders (isInTemporaryImportFolder), in the
    // user's temporary directory, the session folder or the private imports folder.
    std::optional<std::filesystem::path> persistentOriginalURL() const;
    // The folders that test leaves out, found once for a loop over many images: finding them asks
    // the file system about the session folder.
    struct TemporaryFolders {
        std::vector<std::string> insides; // what the comparable text of a path inside one starts with
    };
    static TemporaryFolders temporaryFolders();
    std::optional<std::filesystem::path> persistentOriginalURL(const TemporaryFolders& folders) const;

    // The user's temporary directory as the import folders use it: $TMPDIR, else /tmp.
    static std::filesystem::path userTemporaryDirectory();

private:
    VolatileFileURL(std::optional<std::filesystem::path> originalURL, const std::string& extension);

    std::optional<std::filesystem::path> m_originalURL;
    std::filesystem::path m_tmpURL;
};

// The folders, directly inside the user's temporary directory, that hold pasted images and
// downloaded stock photos, in the order they are tested.
inline constexpr const char* temporaryImportFolderNames[] = {"Pasted Images", "Unsplash Images"};

// The user's private folder "pluff-imports-" + the user id in Folders::temporaryBase(), which
// holds the downloaded stock photos ("Unsplash Images" inside it), so that no other local user
// can make the folder first and read or swap the downloads. Nothing is created here.
std::filesystem::path privateImportsFolderLocation();

// Where automation actions hand images over: the user's private folder "pluff-shortcuts-" + the
// user id in Folders::temporaryBase(), which shortcutsFolder() (Pluff/Actions/ActionInputs.h) makes
// and checks. Nothing is created here.
std::filesystem::path shortcutsFolderLocation();

// Whether `path` lies inside one of the temporary import folders of `directory` or inside
// `shortcuts`. A plain, case-sensitive prefix test on lexically normalised paths, with a leading
// "/private/" dropped from both sides; a folder is not inside itself, and no link is resolved.
bool isInTemporaryImportFolder(const std::filesystem::path& path, const std::filesystem::path& directory,
                               const std::filesystem::path& shortcuts = shortcutsFolderLocation());

// Deletes the file at `path` when there is one; reports nothing.
void removeFileIfPresent(const std::filesystem::path& path);

} // namespace pluff
