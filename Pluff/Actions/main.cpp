// pluff-cli: the automation actions as subcommands. Messages go to stderr, the written files'
// paths to stdout (one a line, in input order). Exit codes: 0 done, 1 failed, 2 wrong usage.

#include "Pluff/Actions/ActionInputs.h"
#include "Pluff/Actions/ActionRunner.h"
#include "Pluff/Actions/ActionSettings.h"
#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Items/Item.h"
#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/Logging.h"
#include "Pluff/Runtime/StoredValues.h"
#include "Pluff/Telemetry/ExportMetrics.h"
#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Folders.h"

#include <CLI/CLI.hpp>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace pluff;

// Returned when a command throws, and by `presets` when some stored entries were dropped, even
// though the rest of the list was printed.
constexpr int exitFailed = 1;
// Returned for whatever the parser rejects, and for two texts that are checked after parsing: the
// --quality of `compress` and the --date of `edit-metadata`.
constexpr int exitUsage = 2;
// Usage metrics still on their way get this long before the program ends.
constexpr std::chrono::seconds metricsWaitAtExit{2};

// The options shared by the commands that write files. The parser keeps references to these fields
// and fills them during cli.parse(), so an instance has to outlive the parse; main() therefore
// declares one per command in its own scope. Commands must not share one, since their options
// would then be bound to the same values.
struct Common {
    std::vector<std::string> files;
    std::string output = ".";
    bool overwrite = false;
    // Stays 0 for the edit commands, which are not given the --jobs option.
    int jobs = 0;
};

// Copies the raw names out of a choice table, in table order, so that the parser's validator and
// chosen() work from the same table and a choice added there is accepted on the command line too.
template <class E, std::size_t N>
std::vector<std::string> rawValues(const std::array<RawChoice<E>, N>& table) {
    std::vector<std::string> values;
    for (const auto& choice : table) values.emplace_back(choice.raw);
    return values;
}

// Turns an option's text into its enum value after parsing. The text must be in `table`: the
// result is dereferenced unchecked, and an empty optional there is undefined behaviour. Defaults
// do not pass through the validator, so the initial strings in main() have to be names from the
// table as well.
template <class E, std::size_t N>
E chosen(const std::array<RawChoice<E>, N>& table, const std::string& raw) {
    return *choiceFromRaw(table, raw); // the option's validator let only members through
}

// Binds `value` by reference, so it must live until the parse is done. The validator keeps its own
// copy of `choices`, which is why the overload below may pass a temporary list.
// capture_default_str() reads `value` at this moment, so it has to hold its default before the
// call for the help to show it.
CLI::Option* addChoice(CLI::App* app, const std::string& name, std::string& value, const std::vector<std::string>& choices,
                       const std::string& help) {
    return app->add_option(name, value, help)->check(CLI::IsMember(choices, CLI::ignore_case))->capture_default_str();
}

template <class E, std::size_t N>
CLI::Option* addChoice(CLI::App* app, const std::string& name, std::string& value,
                       const std::array<RawChoice<E>, N>& table, const std::string& help) {
    return addChoice(app, name, value, rawValues(table), help);
}

// Declares what the file-writing commands have in common. `files` is a positional option bound to
// a vector, so it collects several bare arguments in the order they were typed.
void addCommon(CLI::App* app, Common& common, bool renders) {
    app->add_option("files", common.files,
                    "Images, recipe files, or folders of them (the files directly in a folder; its subfolders aren’t read)")
        ->required()
        ->type_name("FILE");
    app->add_option("-o,--output", common.output, "Folder the results are written to (made when missing)")
        ->capture_default_str()
        ->type_name("DIR");
    app->add_flag("--overwrite", common.overwrite, "Replace files of the same name instead of numbering the new ones");
    // An edit command called with --jobs fails as wrong usage, because the option is not declared
    // there and the parent command has none of that name to fall back on.
    if (renders)
        app->add_option("-j,--jobs", common.jobs, "Images rendered at once (0: one per processor core)")
            ->check(CLI::NonNegativeNumber)
            ->capture_default_str();
}

// Builds the run from the parsed options, expanding folders into files on the way. It is called
// inside the second try block of main(), so an exception from the expansion ends as a printed
// message and exit code 1. `verb` is kept as a bare pointer by the progress callback and must
// outlive the run; the callers pass string literals.
ActionRun makeRun(const Common& common, const char* verb) {
    ActionRun run;
    std::vector<fs::path> arguments(common.files.begin(), common.files.end());
    run.files = expandInputs(arguments);
    run.outputFolder = common.output;
    run.overwrite = common.overwrite;
    run.jobs = common.jobs;
    // The identifier is set before the settings are recorded, and on the run's own call, so
    // commands that make no run leave the tracker alone. What is recorded here may still be on its
    // way when the run returns, which is why main() waits before it ends.
    run.recordSettings = [](const std::vector<ProcessParams>& settings) {
        AppTracking::shared().setAppId(applicationIdentifier());
        recordShortcutMetrics(settings);
    };
    // The counter rewrites its own line with a carriage return, as in "Compressing 3 of 12…",
    // which would only clutter a log, so it is left out when stderr is not a terminal. The newline
    // comes at the last count, 12 of 12, so that later messages start on a fresh line.
    if (::isatty(STDERR_FILENO)) {
        run.progress = [verb](std::size_t done, std::size_t total) {
            std::fprintf(stderr, "\r%s %zu of %zu…", verb, done, total);
            if (done == total) std::fputc('\n', stderr);
            std::fflush(stderr);
        };
    }
    return run;
}

// The callers pass the result of a run directly, so the run has ended before anything is printed,
// and a run that throws prints no paths at all.
void printPaths(const std::vector<fs::path>& paths) {
    for (const auto& path : paths) std::cout << path.string() << '\n';
    std::cout.flush();
}

// QSettings without arguments finds its store through the organisation and application names, so
// this may run only after main() has set them. The batch date is the moment of this call. The
// preset name stays empty for the caller to fill in, and mayReadOriginal keeps its default of
// false.
RecipeRenderContext renderContext() {
    QSettings settings;
    RecipeRenderContext context;
    context.variables = CustomVariableStore::variableValues(settings);
    context.fullSizeBarcodeSearch = readSetting(settings, fullSizeBarcodeSearchKey);
    return context;
}

// The program beside this one comes first, so a copy run from its own folder starts the window
// program that belongs to it rather than one found on the PATH. The result is empty when neither
// place has it. Needs the QCoreApplication to exist, since the folder is asked of it.
QString pluffExecutable() {
    QFileInfo beside(QCoreApplication::applicationDirPath() + QStringLiteral("/pluff"));
    if (beside.isFile() && beside.isExecutable()) return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("pluff"));
}

// A quality name, or a number for a custom quality in per cent.
bool readQuality(const std::string& text, CompressOptions& options) {
    // Names are tried before numbers. A name leaves customQuality untouched, so a figure given
    // with --custom-quality is still there when the name calls for it.
    if (auto quality = choiceFromRaw(shortcutQualities, text)) {
        options.quality = *quality;
        return true;
    }
    double value = 0;
    // The whole text has to be the number: "80" gives a custom quality of 80, while "80%" stops at
    // the percent sign and is refused, as is an empty text. from_chars ignores the locale, so the
    // decimal sign is a point everywhere. This figure replaces one given with --custom-quality.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    options.quality = ShortcutQuality::custom;
    options.customQuality = value;
    return true;
}

} // namespace

// Sets up the process, declares the commands, parses, then runs the branch of the command that was
// named. The option variables are locals of this function because the parser holds references to
// them and the branches read them afterwards.
int main(int argc, char** argv) {
    pluff::installAppLogSink(argc, argv); // --verbose and PLUFF_LOG, before anything logs
    pluff::raiseOpenFileLimit(); // a batch holds a descriptor per output until it commits
    QCoreApplication app(argc, argv);
    // Both names have to be set before the first QSettings is made, because they decide which
    // settings store is opened.
    QCoreApplication::setApplicationName(QStringLiteral("Pluff"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pluff"));
    pluff::installEffectRenderer();
    // Presets and recipes name effects of the installed packs: they are loaded before any render.
    pluff::EffectsController::shared();
    // Working copies of a run live in its session folder, which goes at exit; those of runs that
    // died go at the next start.
    Folders::removeTempDirsFromEarlierSessions(Folders::temporaryBase());
    // The destructor removes the folder on each return from here on, including those after a usage
    // error or a caught exception. Calling std::exit() would skip it, so the branches below return
    // their code instead.
    struct SessionFolder {
        ~SessionFolder() { Folders::removeTempDir(); }
    } sessionFolder;

    CLI::App cli{"Prepares and compresses images without a window. Edit commands (resize, rotate, crop, "
                 "adjust, choose-metadata, edit-metadata) write .pluffRecipe files that later commands "
                 "take in; each recipe holds a copy of its image, so recipes take as much disk as the photos. "
                 "compress and preset write the finished images. A folder stands for the files directly in it.",
                 "pluff-cli"};
    // The flag works by throwing from cli.parse(), as --help does, so it ends in the parse handler
    // with code 0 and needs no command.
    cli.set_version_flag("-v,--version", "pluff-cli " + pluff::appVersion().toStdString() + " (" +
                                             pluff::appBuild().toStdString() + ")");
    // Exactly one command has to be named, so the chain of parsed() tests below finds a match.
    // Running pluff-cli with no arguments is therefore wrong usage, code 2.
    cli.require_subcommand(1);
    // Read by the log sink at the start of main(); accepted before or after the command.
    bool verbose = false;
    cli.add_flag("--verbose", verbose, "Log everything, debug messages included, to stderr (as PLUFF_LOG=debug)");
    // Lets a command pass options it does not know, such as --verbose, up to the program. Commands
    // take this setting over when they are created, so it has to come before the add_subcommand()
    // calls.
    cli.fallthrough();
    cli.footer("Example: pluff-cli compress --format webp --quality high -o small/ photos/");

    // compress
    Common compressCommon;
    CompressOptions compress;
    // Choices are parsed as text and turned into enum values in the command's branch. These
    // initial values are also the defaults shown in the help.
    std::string format = "jpeg", quality = "medium", pngOptimization = "oxipng";
    bool noProgressive = false;
    auto* compressCmd = cli.add_subcommand("compress", "Render images or recipes into finished files of one format");
    addCommon(compressCmd, compressCommon, true);
    addChoice(compressCmd, "-f,--format", format, outputFormatChoices(), "Output format (original keeps each image's own)");
    // Has no validator because it takes either a name or a number; readQuality() checks it once
    // parsing is done.
    compressCmd->add_option("-q,--quality", quality,
                            "low, medium, high, best, or a percentage 0–100 (PNG and TIFF are lossless and take none; "
                            "pngquant's palette follows the picture alone)")
        ->capture_default_str();
    compressCmd->add_option("--custom-quality", compress.customQuality, "The percentage for --quality custom")
        ->capture_default_str();
    compressCmd->add_flag("--webp-lossless", compress.webpLossless, "Lossless WebP");
    addChoice(compressCmd, "--png-optimization", pngOptimization, shortcutPNGOptimizations,
              "PNG optimiser: pngquant makes a palette of at most 256 colours (a picture with no more keeps every "
              "one), the others keep every pixel");
    compressCmd->add_flag("--no-progressive", noProgressive, "One-scan JPEG instead of progressive");

    // preset, presets
    Common presetCommon;
    std::string presetName;
    auto* presetCmd = cli.add_subcommand("preset", "Render images or recipes with a preset saved in Pluff");
    addCommon(presetCmd, presetCommon, true);
    presetCmd->add_option("-p,--preset", presetName, "The preset's identifier, or its name when no other preset has it")
        ->required();
    auto* presetsCmd = cli.add_subcommand("presets", "List the saved presets: identifier, a tab, name");

    // resize
    Common resizeCommon;
    // The sizes of all modes are accepted side by side and none selects its mode: `resize --width
    // 800 a.jpg` still runs in longestSide mode, with the width set but the mode unchanged.
    ResizeOptions resize;
    std::string resizeMode = "longestSide";
    auto* resizeCmd = cli.add_subcommand("resize", "Set the output size (writes recipes)");
    addCommon(resizeCmd, resizeCommon, false);
    addChoice(resizeCmd, "-m,--mode", resizeMode, shortcutResizeModes, "How the size is given");
    resizeCmd->add_option("--width", resize.width, "Width in pixels (mode width)")->capture_default_str();
    resizeCmd->add_option("--height", resize.height, "Height in pixels (mode height)")->capture_default_str();
    resizeCmd->add_option("--longest-side", resize.longestSide, "In pixels; smaller images aren't enlarged")
        ->capture_default_str();
    resizeCmd->add_option("--max-width", resize.maxWidth, "Fit within, in pixels; smaller images aren't enlarged")
        ->capture_default_str();
    resizeCmd->add_option("--max-height", resize.maxHeight, "Fit within, in pixels; smaller images aren't enlarged")
        ->capture_default_str();
    resizeCmd->add_option("--percent", resize.percent, "Percent of the size, 1–100")->capture_default_str();
    resizeCmd->add_option("--exact-width", resize.exactWidth, "In pixels; the image is stretched to fit")
        ->capture_default_str();
    resizeCmd->add_option("--exact-height", resize.exactHeight, "In pixels; the image is stretched to fit")
        ->capture_default_str();

    // rotate
    Common rotateCommon;
    // Straightening does not replace turning: `rotate --straighten` with no --rotation asks for
    // the automatic turn too.
    std::string rotation = "auto";
    bool straighten = false;
    auto* rotateCmd = cli.add_subcommand("rotate", "Turn images, or have them turned upright automatically (writes recipes)");
    addCommon(rotateCmd, rotateCommon, false);
    addChoice(rotateCmd, "-r,--rotation", rotation, shortcutRotations, "auto, left (90° anticlockwise), right, upsideDown");
    rotateCmd->add_flag("--straighten", straighten, "Level tilted horizons and trim the edges to fit");

    // crop
    Common cropCommon;
    CropOptions crop;
    // Stays text until the branch converts it with cropPlacement(). The names allowed for
    // --position are listed by hand below, and cropPlacement() has to know each of them because
    // its result is dereferenced unchecked.
    std::string position = "smart";
    auto* cropCmd = cli.add_subcommand("crop", "Crop to an aspect ratio (writes recipes)");
    addCommon(cropCmd, cropCommon, false);
    cropCmd->add_option("--ratio", crop.ratio, "Width:height ratio, or custom")
        ->check(CLI::IsMember(std::vector<std::string>(shortcutCropRatios.begin(), shortcutCropRatios.end()),
                              CLI::ignore_case))
        ->capture_default_str();
    cropCmd->add_option("--custom-width", crop.customWidth, "Ratio width for --ratio custom")->capture_default_str();
    cropCmd->add_option("--custom-height", crop.customHeight, "Ratio height for --ratio custom")->capture_default_str();
    cropCmd->add_option("--position", position, "Where the crop sits; smart keeps the most important part")
        ->check(CLI::IsMember(std::vector<std::string>{"smart", "center", "top", "bottom", "left", "right"},
                              CLI::ignore_case))
        ->capture_default_str();

    // adjust
    Common adjustCommon;
    // The options write straight into the struct, which supplies the defaults, so the branch has
    // nothing to convert. All six values are handed on together, and an option left out looks the
    // same as one given at its default.
    AdjustOptions adjust;
    auto* adjustCmd = cli.add_subcommand("adjust", "Set brightness, contrast and other adjustments (writes recipes)");
    addCommon(adjustCmd, adjustCommon, false);
    adjustCmd->add_option("--brightness", adjust.brightness, "-50 to 50")->capture_default_str();
    adjustCmd->add_option("--contrast", adjust.contrast, "1 to 200; 100% leaves contrast unchanged")->capture_default_str();
    adjustCmd->add_option("--vibrance", adjust.vibrance, "0 to 100")->capture_default_str();
    adjustCmd->add_option("--sharpen", adjust.sharpen, "0 to 100")->capture_default_str();
    adjustCmd->add_option("--sepia", adjust.sepia, "0 to 100")->capture_default_str();
    adjustCmd->add_option("--monochrome", adjust.monochrome, "0 to 100")->capture_default_str();

    // choose-metadata
    Common chooseCommon;
    ChooseMetadataOptions choose;
    auto* chooseCmd = cli.add_subcommand("choose-metadata", "Choose the metadata kept in the images (writes recipes)");
    addCommon(chooseCmd, chooseCommon, false);
    chooseCmd->add_flag("--gps", choose.gps, "Keep the GPS location");
    chooseCmd->add_flag("--camera", choose.camera,
                        "Keep camera and lens details; maker notes lose the dates, places and owners the other "
                        "choices remove, and maker notes Pluff can't read into are kept only with --gps, "
                        "--date-time and --author");
    chooseCmd->add_flag("--date-time", choose.dateTime, "Keep date and time");
    chooseCmd->add_flag("--author", choose.author, "Keep author and copyright details");
    chooseCmd->add_flag("--other", choose.other, "Keep everything else");

    // edit-metadata
    Common editCommon;
    EditMetadataOptions edit;
    std::string captureDate = "keep", fileDate = "created", fileDateUse = "whenMissing", location = "keep";
    // These three have no default to show. The branch asks the parser whether each was given and
    // leaves the matching field of `edit` as it was otherwise.
    std::string timeZone, setDate, coordinates;
    auto* editCmd = cli.add_subcommand("edit-metadata", "Set capture dates, location and keywords (writes recipes)");
    editCmd->footer("Unless choose-metadata chose what the images keep, they keep none of their own metadata: "
                    "only the dates and place set here are written.");
    addCommon(editCmd, editCommon, false);
    addChoice(editCmd, "--capture-date", captureDate, shortcutCaptureDates, "What happens to the capture date");
    editCmd->add_option("--days", edit.shiftDays, "Days to shift by")->capture_default_str();
    editCmd->add_option("--hours", edit.shiftHours, "Hours to shift by")->capture_default_str();
    editCmd->add_option("--minutes", edit.shiftMinutes, "Minutes to shift by")->capture_default_str();
    editCmd->add_option("--time-zone", timeZone, "An offset such as +01:00, for shift and set");
    editCmd->add_option("--date", setDate, "The date for set, as YYYY-MM-DD HH:MM[:SS]; every image gets the same one");
    addChoice(editCmd, "--file-date", fileDate, shortcutFileDates, "File date for fromFile");
    addChoice(editCmd, "--use", fileDateUse, shortcutFileDateUses, "Use the file date only when missing, or always");
    addChoice(editCmd, "--location", location, shortcutLocations,
              "What happens to the location; approximate rounds the image's own position, which only "
              "choose-metadata --gps keeps");
    editCmd->add_option("--coordinates", coordinates, "The place for set: coordinates, or a map link");
    editCmd->add_flag("--fill-place-names", edit.fillsPlaceNames, "Also fill in place names");
    editCmd->add_flag("--remove-keywords", edit.removesKeywords, "Remove all keywords");

    // open
    std::vector<std::string> openFiles;
    auto* openCmd = cli.add_subcommand("open", "Open images or recipes in the Pluff window (starts Pluff when needed)");
    openCmd->add_option("files", openFiles, "Images or recipe files")->required()->type_name("FILE");

    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // exit() prints the help, the version or the error and returns the parser's own code
        // without ending the process. Help and version give 0; errors have codes of their own,
        // such as 106 for a missing required option, which are folded into 2 here.
        int code = cli.exit(error);
        return code == 0 ? 0 : exitUsage;
    }

    try {
        if (compressCmd->parsed()) {
            // Checked before makeRun(), so a mistyped quality is reported before any folder is
            // expanded.
            if (!readQuality(quality, compress)) {
                std::fprintf(stderr, "pluff-cli compress: --quality must be low, medium, high, best, custom or a number.\n");
                return exitUsage;
            }
            compress.format = chosenOutputFormat(format);
            compress.pngOptimization = chosen(shortcutPNGOptimizations, pngOptimization);
            // The flag is worded the other way round from the field, so this assignment decides
            // the value whatever default the struct has.
            compress.progressive = !noProgressive;
            ActionRun run = makeRun(compressCommon, "Compressing");
            // The edit captures `compress` by reference, which is sound because the call returns
            // before the variable goes. It only reads the options and writes to the recipe it is
            // handed. The recipe's own type goes along because the format "original" depends on
            // the image.
            printPaths(runProcessAction(
                run, [&](PluffRecipe& recipe) { applyCompress(recipe.params, recipe.type, compress); }, renderContext()));
        } else if (presetCmd->parsed()) {
            const fs::path presetsFile = Folders::presets();
            const PresetList presets = readPresetsFile(presetsFile);
            Preset preset = findPreset(presets, presetsFile, presetName); // before any input is read
            // Dropped presets are only a warning here, since the one asked for was found;
            // `presets` treats the same finding as a failure.
            for (const DroppedPreset& dropped : presets.droppedPresets)
                std::fprintf(stderr, "pluff-cli: %s\n", droppedPresetMessage(presetsFile, dropped).c_str());
            ActionRun run = makeRun(presetCommon, "Processing");
            RecipeRenderContext context = renderContext();
            context.presetName = preset.name;
            // The recipe's settings are replaced by a merge of the preset's and its own, so what
            // earlier edit commands wrote is taken into account. The order of the two arguments
            // matters: preset first, recipe second.
            printPaths(runProcessAction(
                run, [&](PluffRecipe& recipe) { recipe.params = mergedSettings(preset.settings, recipe.params); },
                std::move(context)));
        } else if (presetsCmd->parsed()) {
            const fs::path presetsFile = Folders::presets();
            const PresetList presets = readPresetsFile(presetsFile);
            for (const auto& preset : presets.presets) std::cout << preset.id << '\t' << preset.name << '\n';
            // Sends the list out before the warnings, so they follow it when stdout and stderr
            // share a terminal.
            std::cout.flush();
            for (const DroppedPreset& dropped : presets.droppedPresets)
                std::fprintf(stderr, "pluff-cli: %s\n", droppedPresetMessage(presetsFile, dropped).c_str());
            if (!presets.droppedPresets.empty()) {
                waitForShortcutMetrics(metricsWaitAtExit);
                return exitFailed; // the list is not whole
            }
        } else if (resizeCmd->parsed()) {
            resize.mode = chosen(shortcutResizeModes, resizeMode);
            printPaths(runEditAction(makeRun(resizeCommon, "Writing"),
                                     [&](PluffRecipe& recipe) { applyResize(recipe.params, resize); }));
        } else if (rotateCmd->parsed()) {
            ShortcutRotation turn = chosen(shortcutRotations, rotation);
            printPaths(runEditAction(makeRun(rotateCommon, "Writing"),
                                     [&](PluffRecipe& recipe) { applyRotate(recipe.params, turn, straighten); }));
        } else if (cropCmd->parsed()) {
            // The validator of --position has let through only the names listed there, so the
            // result is taken to be present.
            crop.position = *cropPlacement(position);
            printPaths(runEditAction(makeRun(cropCommon, "Writing"),
                                     [&](PluffRecipe& recipe) { applyCrop(recipe.params, crop); }));
        } else if (adjustCmd->parsed()) {
            printPaths(runEditAction(makeRun(adjustCommon, "Writing"),
                                     [&](PluffRecipe& recipe) { applyAdjust(recipe.params, adjust); }));
        } else if (chooseCmd->parsed()) {
            printPaths(runEditAction(makeRun(chooseCommon, "Writing"),
                                     [&](PluffRecipe& recipe) { applyChooseMetadata(recipe.params, choose); }));
        } else if (editCmd->parsed()) {
            edit.captureDate = chosen(shortcutCaptureDates, captureDate);
            edit.fileDate = chosen(shortcutFileDates, fileDate);
            edit.fileDateUse = chosen(shortcutFileDateUses, fileDateUse);
            edit.location = chosen(shortcutLocations, location);
            // Asks whether the option was given rather than whether its text is empty, so an
            // explicitly empty value still reaches applyEditMetadata().
            if (editCmd->count("--time-zone")) edit.timeZone = timeZone;
            if (editCmd->count("--coordinates")) edit.coordinates = coordinates;
            if (editCmd->count("--date")) {
                // A date that cannot be read is wrong usage even when --capture-date is not set,
                // and it is caught before any input is expanded or recipe written.
                edit.setDate = exifDateText(setDate);
                if (!edit.setDate) {
                    std::fprintf(stderr, "pluff-cli edit-metadata: --date must read YYYY-MM-DD HH:MM[:SS].\n");
                    return exitUsage;
                }
            }
            printPaths(runEditAction(makeRun(editCommon, "Writing"),
                                     [&](PluffRecipe& recipe) { applyEditMetadata(recipe.params, edit); }));
        } else if (openCmd->parsed()) {
            std::vector<fs::path> arguments(openFiles.begin(), openFiles.end());
            OpenRequest request = pathsToOpen(expandInputs(arguments));
            // The path may be empty when the window program was found neither beside this one nor
            // on the PATH.
            const HandOver handOver = openInPluff(request.paths, pluffExecutable());
            // The summary gets the number of paths asked for as well as what the window reported,
            // so it can compare them. It goes to stderr because stdout is kept for the paths of
            // written files, and this command writes none.
            std::fprintf(stderr, "%s\n", openSummary(handOver, static_cast<long long>(request.paths.size())).c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pluff-cli: %s\n", error.what());
        waitForShortcutMetrics(metricsWaitAtExit);
        return exitFailed;
    }
    // The two usage returns above do without this wait: they come before a run is made, so no
    // settings have been recorded.
    waitForShortcutMetrics(metricsWaitAtExit);
    return 0;
}
