#pragma once
// Opening folders and revealing files in the desktop's file manager, behind an interface so that
// tests launch nothing. The desktop implementation asks org.freedesktop.FileManager1 over the
// session bus (ShowFolders, ShowItems) without waiting for an answer, and falls back to
// "xdg-open" on the folder when no file manager offers that interface. Main thread; reports no
// error.

#include <filesystem>
#include <memory>
#include <vector>

namespace pluff {

class FileManager {
public:
    virtual ~FileManager() = default;
    // Shows the folder itself.
    virtual void openFolder(const std::filesystem::path& folder) = 0;
    // Shows the files selected in their folder.
    virtual void revealFiles(const std::vector<std::filesystem::path>& files) = 0;
};

// The desktop's file manager.
std::shared_ptr<FileManager> desktopFileManager();

// Opens `location` when it is an existing folder, else shows it selected in its folder.
void revealLocation(FileManager& fileManager, const std::filesystem::path& location);

} // namespace pluff
