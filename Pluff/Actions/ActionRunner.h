#pragma once
// One run of an action, all or nothing: the output folder is made and checked first, then
// every input is checked, each recipe's settings are changed, then the outputs are made (recipe files for the edit actions, rendered
// images for the process actions) and written into the output folder together (OutputBatch.h).
// The first error ends the run with its pluff::Error and leaves no output behind. The check reads
// only each recipe's header; each input is read whole once, when its output is made, so a batch is
// never held in memory whole.
//
// Process actions render `jobs` recipes at once (all cores when 0) and share the cores with
// libvips' own threads; edit actions write as many recipes at once. Outputs keep the input order
// whatever finishes first.
// Runs on the calling thread (it starts and joins its own workers).

#include "Pluff/Actions/ActionInputs.h"
#include "Pluff/Actions/RecipeRendering.h"
#include "Pluff/Actions/SingleInstance.h"
#include "Pluff/Params/Presets.h"

#include <QStringList>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

struct ActionRun {
    std::vector<std::filesystem::path> files; // the inputs, folders already expanded
    std::filesystem::path outputFolder = ".";
    bool overwrite = false;
    int jobs = 0;
    // Called after each finished output (from any worker, one call at a time).
    std::function<void(std::size_t done, std::size_t total)> progress;
    // Process actions: called once on the calling thread with every recipe's changed settings, in
    // input order, after the inputs were checked and before anything is rendered (the usage
    // metrics). None: nothing recorded.
    std::function<void(const std::vector<ProcessParams>&)> recordSettings;
};

using RecipeChange = std::function<void(PluffRecipe&)>;

// Edit actions: each recipe changed and written back as "<name>.pluffRecipe". The written paths
// in input order.
std::vector<std::filesystem::path> runEditAction(const ActionRun& run, const RecipeChange& change);
// Process actions: each recipe changed, rendered and written under its new name.
std::vector<std::filesystem::path> runProcessAction(const ActionRun& run, const RecipeChange& change,
                                                    RecipeRenderContext context);

// The preset `idOrName` names: the one with that identifier, else the only one with that name.
// Throws pluff::Error("presetNotFound", "The preset “…” couldn’t be found. …") when none matches,
// ("presetAmbiguous", …) when several share the name.
const Preset& findPreset(const std::vector<Preset>& presets, std::string_view idOrName);
// "presets.json" of the application-support folder, decoded, with the presets that do not read;
// none when there is no such file (nothing saved yet) or it is empty. Throws
// pluff::Error("presetsUnreadable", …), naming the file and what is wrong, when it cannot be read
// or is not a JSON list.
PresetList readPresetsFile(const std::filesystem::path& file);
// "The preset “Web” in “…/presets.json” couldn’t be read, so it is left out: …why…".
std::string droppedPresetMessage(const std::filesystem::path& file, const DroppedPreset& dropped);
// As findPreset, and when only a preset of the file that does not read has the name, throws
// ("presetUnreadable", droppedPresetMessage(…)) instead of saying it is not there.
const Preset& findPreset(const PresetList& list, const std::filesystem::path& file, std::string_view idOrName);

// The open action: the files as paths the window can import. A readable plain file is used where
// it lies; a recipe gives its image, written to the shortcuts folder (its settings are not
// applied) and held there until the request goes. Throws the first error of reading a recipe or
// writing its image.
struct OpenRequest {
    QStringList paths;
    std::vector<TemporaryImage> temporaryImages;
};
OpenRequest pathsToOpen(const std::vector<std::filesystem::path>& files);
// Hands the paths to the running window, starting `pluffExecutable` first when none runs (waiting
// up to `startTimeoutMs` for it to listen), and waits while the window imports them. What the
// window took and, unless it quit first, what its import made of them; throws
// pluff::Error("openFailed", …) when Pluff could not be reached or took none.
HandOver openInPluff(const QStringList& paths, const QString& pluffExecutable, int startTimeoutMs = 20000);
// What `pluff-cli open` prints of a hand-over of `count` files: "Opened 2 of 3 images in Pluff."
// and what the window said of those it could not add, or, without the window's report,
// "Handed 3 images over to Pluff."
std::string openSummary(const HandOver& handOver, long long count);

} // namespace pluff
