#pragma once
// The shared file panels and prompts of exports: the folder panel, the save panel, the prompt that
// grants access to a folder of originals and the confirmation before originals are replaced.
//
// - `FilePanelHost` is what the screen shows (window-modal dialogs in the application; tests hand
//   fakes). Each call answers once through its completion, on the main thread; a cancelled panel
//   answers nothing.
// - `FilePanels` adds the rules around them: which folder a grant may name, storing the grant,
//   the "Do not ask again" setting. Cancelling is never reported to the user.

#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/Runtime/SettingKey.h"

#include <QSettings>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pluff {

class FileManager;
struct ProcessParams;

using LocationCompletion = std::function<void(std::optional<std::filesystem::path>)>;

class FilePanelHost {
public:
    struct ReplaceAnswer {
        bool confirmed = false;
        bool doNotAskAgain = false;
    };

    virtual ~FilePanelHost() = default;
    // Open panel for one folder (may create folders).
    virtual void chooseFolder(const std::string& message, const std::string& button,
                              const std::filesystem::path& startFolder, LocationCompletion completion) = 0;
    // Save panel offering only `fileExtension`; the name field holds `suggestedName` unless empty.
    virtual void chooseSaveFile(const std::string& message, const std::string& fileExtension,
                                const std::string& suggestedName, LocationCompletion completion) = 0;
    // Warning alert with "Replace" (default), "Cancel" and a "Do not ask again" box.
    virtual void confirmReplace(const std::string& message, const std::string& informative,
                                std::function<void(ReplaceAnswer)> completion) = 0;
};

class FilePanels {
public:
    // Set by "Don't ask again" on the question before originals are replaced.
    static constexpr SettingKey<bool> suppressOverwriteWarningKey{"suppressOverwriteOriginalsWarningKey", false};

    FilePanels(FilePanelHost& host, QSettings& settings, FolderAccessStore& access)
        : host_(host), settings_(settings), access_(access) {}

    // "Save Images To…": the chosen folder.
    void presentExportFolderPanel(LocationCompletion completion);
    // "Save Image As…" with the one extension and the suggested name.
    void presentSaveImagePanel(const std::string& fileExtension, const std::string& suggestedName,
                               LocationCompletion completion);
    // Asks for a grant of `folder` or one of its ancestors, stores it and answers the folder to
    // write to; nothing when refused, cancelled or another folder was chosen.
    void requestFolderAccess(const std::filesystem::path& folder, const std::optional<std::string>& message,
                             LocationCompletion completion);
    // True to go on replacing `count` originals; a ticked box with Replace is remembered.
    void confirmReplaceOriginals(int count, std::function<void(bool)> completion);

    static std::string folderAccessMessage(const std::filesystem::path& folder);
    static std::string replaceOriginalsMessage(int count);

    FolderAccessStore& access() { return access_; }
    QSettings& settings() { return settings_; }

private:
    FilePanelHost& host_;
    QSettings& settings_;
    FolderAccessStore& access_;
};

// A bookmark of the chosen location, or nothing when there is none or it cannot be made.
std::optional<QByteArray> bookmarkForChosenFolder(const std::optional<std::filesystem::path>& chosen);

// Shows the settings' export folder in the file manager; nothing when it does not resolve.
void openExportFolder(FileManager& fileManager, const ProcessParams& settings);

} // namespace pluff
