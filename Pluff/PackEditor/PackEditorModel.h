#pragma once
// The state of one pack editor window: the pack it edits and the selected effect, the notice that
// tells the rest of the program an effect was edited, the texture queries of the texture pages and
// pickers, and the imports that turn files into textures and sound tracks of the pack.
//
// - The pack is the pack manager's own object (EffectsController), never a copy: every edit shows
//   at once wherever the pack is shown or applied, and reaches its file only when it is saved.
// - `changed` is the model's change: after the pack or the selection is replaced, and after the
//   texture and sound-track changes made here (removal, rename, an import's arrival), which change
//   objects inside the pack.
// - Edit notice: only the selected effect is followed. A burst of its changes (a slider dragged, a
//   name typed) is sent once on the edited-effect channel (EffectEdits.h), 100 ms after the last
//   change; selecting an effect is no edit. A notice still waiting when the model goes is sent then.
// - Imports: files and folders (folders every level down, hidden entries left out; Runtime's
//   `expandFolders`) whose extension names an image (textures) or an audio type (sound tracks).
//   Files are read on the import queue, one import after another in the order asked; their objects
//   reach the pack on the main thread, which then hears `changed` and `importFinished`. A file that
//   cannot be read still becomes a texture or track, without data; a file over
//   `maxImportFileBytes` is left out and counted. Imports go to the pack that was being edited
//   when they were asked for; without one nothing is added. No duplicate checks: a file imported
//   twice gives two objects.
//
// Main thread.

#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Filters/Texture.h"
#include "Pluff/Runtime/SettingKey.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

// Whether the pack editor shows the look assistant's panel.
inline constexpr SettingKey<bool> showLookAssistantPanelKey{"PackEditorAI.showPanel", false};

class OperationQueue;
class SingleShotTimer;
class TimerSource;

inline constexpr std::uintmax_t maxImportFileBytes = std::uintmax_t(100) << 20;

// What one import brought.
struct PackImportResult {
    enum class Kind { textures, soundTracks };
    Kind kind = Kind::textures;
    int added = 0;    // objects added to the pack (0 when there was no pack)
    int tooLarge = 0; // files left out for their size
};

class PackEditorModel : public QObject {
    Q_OBJECT
public:
    struct Environment {
        TimerSource* timers = nullptr;        // none: Qt's timers
        OperationQueue* importQueue = nullptr; // must run one operation at a time; none: the shared import queue
    };

    explicit PackEditorModel(QObject* parent = nullptr);
    explicit PackEditorModel(Environment environment, QObject* parent = nullptr);
    ~PackEditorModel() override;

    const std::shared_ptr<PluffPack>& pack() const { return m_pack; }
    // Replacing the pack leaves the selection as it is.
    void setPack(std::shared_ptr<PluffPack> pack);
    const std::shared_ptr<Effect>& selectedEffect() const { return m_selectedEffect; }
    void setSelectedEffect(std::shared_ptr<Effect> effect);

    // The pack's name, or "Untitled Pack" without one.
    std::string title() const;

    // The pack's textures whose display name, or whose tags joined by "," (no spaces), contains the
    // search text once both are lower-cased (full Unicode lower-casing); every texture for an empty
    // text. Sorted by display name (plain byte order). Empty without a pack.
    std::vector<std::shared_ptr<Texture>> filteredTextures(std::string_view search) const;
    // Every tag of the textures in the pack's name index, each once, sorted.
    std::vector<std::string> allTags() const;
    // What a texture picker offers for that way of choosing a texture (textureChoices, Texture.h).
    std::vector<std::string> textureChoices(TextureSearchType type) const;

    // Takes the texture out of the pack's library (the name index follows). Asks nothing.
    void removeTexture(const Texture& texture);
    // Gives the texture a new display name and rebuilds the pack's name index, so choices, tags
    // and filters that choose textures by name see the new name at once (called on every keystroke).
    void renameTexture(Texture& texture, std::string displayName);

    void importTextureFiles(std::vector<std::filesystem::path> urls);
    void importSoundTrackFiles(std::vector<std::filesystem::path> urls);
    // The import panels' answers: the chosen files and folders, or none when the panel was
    // cancelled (then nothing happens).
    void texturePanelCompleted(const std::optional<std::vector<std::filesystem::path>>& result);
    void soundTrackPanelCompleted(const std::optional<std::vector<std::filesystem::path>>& result);
    // Imports asked for whose objects have not arrived yet.
    int pendingImports() const { return m_pendingImports; }

signals:
    void changed();
    void importFinished(pluff::PackImportResult result);

private:
    struct ImportedFile;
    void followSelectedEffect();
    void sendEditNotice();
    void startImport(PackImportResult::Kind kind, std::vector<std::filesystem::path> urls);
    void finishImport(PackImportResult::Kind kind, const std::weak_ptr<PluffPack>& target, bool hadPack,
                      std::vector<ImportedFile> files, int tooLarge);

    Environment m_environment;
    std::shared_ptr<PluffPack> m_pack;
    std::shared_ptr<Effect> m_selectedEffect;
    QMetaObject::Connection m_selectedEffectEdits;
    std::unique_ptr<SingleShotTimer> m_editNotice;
    std::shared_ptr<Effect> m_editedEffect; // waiting for the notice
    std::shared_ptr<std::atomic<bool>> m_alive;
    int m_pendingImports = 0;
};

} // namespace pluff
