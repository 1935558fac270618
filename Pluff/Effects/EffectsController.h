#pragma once
// The one pack manager: every loaded effect pack, the enabled effect and border packs, the pack
// order and enabled flags ("effectPackMeta.json"), installing, deleting and renaming packs, and the
// look-up of effects by id that the processing settings use (EffectResolver, EffectsParams.h).
//
// - Packs: the built-in packs first (plain pack JSON, "*.json" of the built-in folder by file name,
//   when the controller was given one; the program's are the resources ":/effects", whose looks
//   and borders are two packs because a pack has one type), then every file named
//   "*.pluffEffectPack" in the packs folder, by file name. A file that does not open, or holds a
//   preview (PluffPack.h), is skipped and logged ("Packs"); the others load.
// - "effectPackMeta.json" in the packs folder: a JSON list of {"id", "enabled"} in pack order. On
//   loading, the listed packs come first in that order with their flags; packs it does not list
//   follow in load order, enabled. A missing or unreadable file counts as empty.
// - Main thread: the lists, the signals and every operation that changes packs. `effect(id)` and the
//   resolver answer on any thread from an index replaced whole on every change of the lists.
// - Every load, add, remove and id change calls effectPacksChanged() (EffectsParams.h), which empties
//   the settings decode cache and the caches of encodings and output sizes.
// - An installed pack whose id is a built-in pack's (a built-in pack edited and saved as a copy)
//   takes that built-in pack's place.
// - Unsaved changes (PluffPack.h): a pack counts as saved as it was read from its file, as it was
//   when saved here, and, for a pack made in the program, as it was when added.

#include "Pluff/Effects/EffectPackPreviewModel.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Params/EffectsParams.h"
#include "Pluff/Runtime/ShellServices.h"

#include <QObject>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

class EffectsController : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::filesystem::path packsFolder;                  // "Effect Packs"
        std::optional<std::filesystem::path> builtInPacks;  // a folder of plain pack JSON files
                                                            // (a resource folder ":/…" too)
        std::optional<PackSealingKey> key;                  // none: the current key
    };

    explicit EffectsController(Options options);
    ~EffectsController() override;

    // The one controller of the program on the "Effect Packs" folder and the built-in packs, made
    // and loaded on first use
    // (safe to touch first from a background thread; made once) and installed as the settings'
    // resolver.
    static EffectsController& shared();

    // Reads the built-in pack, the packs folder and the meta file, and publishes the packs. Any
    // thread; off the main thread the lists are published there (the resolver answers at once).
    void load();

    // Whether the packs were published at least once (until then no effect resolves).
    bool hasLoaded() const { return loaded_; }
    std::vector<std::shared_ptr<PluffPack>> allPacks() const;
    std::vector<std::shared_ptr<PluffPack>> effectPacks() const;
    std::vector<std::shared_ptr<PluffPack>> borderPacks() const;
    std::shared_ptr<PluffPack> pack(std::string_view id) const;
    // The first effect with the id across all loaded packs in pack order, or none. Any thread.
    std::shared_ptr<Effect> effect(std::string_view id) const;
    // This controller as the settings' resolver.
    std::shared_ptr<const EffectResolver> resolver() const { return resolver_; }

    // Replaces a loaded pack with the same id, or appends the pack. A pack that never was marked
    // saved counts as saved as it comes.
    void add(std::shared_ptr<PluffPack> pack);
    void remove(const PluffPack& pack);
    // Trims white space; false for an empty id or one another pack has; true without a change for
    // the pack's own id; otherwise renames the pack, writes the meta file and answers true.
    bool changeID(PluffPack& pack, const std::string& text);
    void setEnabled(PluffPack& pack, bool enabled);

    // Opens each "pluffEffectPack" file first (other files are ignored; a preview does not open),
    // then copies the bytes it opened into the packs folder atomically (replacing a file of the same
    // name) and adds that pack alone, dropping the loaded pack whose file it replaced. The first file
    // that does not open or copy throws its error; files before it stay installed, and a file that
    // failed never replaces an installed one.
    void installPacks(const std::vector<std::filesystem::path>& files);
    // Saves a pack edited in the program, sealed and atomically, to `chosen` (its own file when
    // none is given), which stays its file, and installs it: when that file lies outside the packs
    // folder, what was written is copied in there too (under the file's name, or a numbered one
    // when that name is another pack's or some other file's; the same copy on every later save), so
    // the pack loads at the next start as an opened pack file would. A built-in pack is never
    // written over its resource: it needs a chosen file, and its installed copy takes its place
    // from the next start on. The order and flags are written too. Throws
    // pluff::Error("packNotSaved"), leaving the pack's file and location as they were.
    void saveAndInstall(PluffPack& pack, std::optional<std::filesystem::path> chosen);
    // The loaded packs that differ from their files, in pack order.
    std::vector<std::shared_ptr<PluffPack>> unsavedPacks() const;
    // Puts the loaded pack back as its file holds it: a pack with a file is read from it again and
    // takes the edited pack's place in the list (keeping its flag; the order and flags are written
    // when the id changes back); a pack that never had a file goes from the list. Answers the pack
    // now in its place (none when it went, or was not loaded). Throws the file's pluff::Error when
    // it can't be read, changing nothing.
    std::shared_ptr<PluffPack> revert(const PluffPack& pack);
    // Loads chosen pack files, and the "*.pluffEffectPack" files of chosen folders by name, where
    // they lie (`external`), each replacing a loaded pack with its id. Files that do not open (or
    // hold a preview) are skipped and logged; their messages are answered, in order.
    std::vector<std::string> loadPacks(const std::vector<std::filesystem::path>& chosen);
    // Deletes the pack's file when it lies in the packs folder (throws when that fails, changing
    // nothing), then drops the pack and writes the meta file (a failure there is ignored).
    void deletePack(const PluffPack& pack);
    // Writes "effectPackMeta.json" atomically; throws pluff::Error on failure.
    void saveMeta() const;
    // Copies the file of every pack that has one and is not built in into the folder under its own
    // name, each written atomically and never over a file already there. A pack that can't be
    // copied is answered as a message and the others are still copied.
    struct PackExport {
        int copied = 0;
        std::vector<std::string> failures;
    };
    PackExport exportPacks(const std::filesystem::path& folder) const;

    const std::filesystem::path& packsFolder() const { return options_.packsFolder; }

    // The shell's face of the controller: warm-up on a background thread (waited for when the
    // service goes), opened pack files, and the preview of a downloadable pack: showing one makes
    // its model (with these options) and starts its download; a second one while it shows is
    // ignored; closing cancels the download and lets the model go.
    static std::shared_ptr<EffectPacks> shellService(EffectPackPreviewModel::Options previewOptions);
    static std::shared_ptr<EffectPacks> shellService();

signals:
    // The lists changed (after load, add, remove, enable, id change).
    void packsChanged();
    // Something a loaded pack holds changed: its name, type or effect list (an editor at work).
    void packContentsChanged();

private:
    class Resolver;
    void publish(std::vector<std::shared_ptr<PluffPack>> packs);
    void packListChanged();
    void rebuildIndex();
    PackSealingKey key() const;
    std::filesystem::path installCopy(const PluffPack& pack, const std::filesystem::path& fileName,
                                      const std::optional<std::filesystem::path>& ownCopy, const Bytes& sealed) const;

    Options options_;
    std::vector<std::shared_ptr<PluffPack>> packs_; // main thread
    mutable std::mutex indexMutex_;
    std::shared_ptr<const std::vector<std::pair<std::string, std::shared_ptr<Effect>>>> index_; // in pack order
    std::vector<QMetaObject::Connection> packConnections_;
    std::shared_ptr<const EffectResolver> resolver_;
    bool loaded_ = false;
    std::map<std::string, std::filesystem::path> installedCopies_; // pack id → its copy in the packs folder
};

} // namespace pluff
