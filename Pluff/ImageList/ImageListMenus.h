#pragma once
// What the context menu of an image in the list acts on and says, without the menu itself.
//
// - Targets: a right-click on one of several selected images acts on the whole selection (in list
//   order); anywhere else it acts on the clicked image alone. The counts in the titles are the
//   selection's.
// - File-manager entries: the original, and the file an export wrote (the last export's file
//   while it exists, else the file an export would write now, when it exists). Only existing
//   files are handed to the file manager.
//
// Main thread.

#include "Pluff/Export/FileManager.h"
#include "Pluff/Items/Item.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

class Model;

// The items an entry that follows the selection acts on.
std::vector<std::shared_ptr<Item>> imageMenuTargets(const Model& model, const std::shared_ptr<Item>& item,
                                                    bool selected, int selectionCount);
// Those of `targets` whose description failed.
std::vector<std::shared_ptr<Item>> retryDescribeTargets(const std::vector<std::shared_ptr<Item>>& targets);

// "Pluff 3 Images" for several selected, else "Pluff " and the image's name.
std::string pluffImagesTitle(bool severalSelected, int selectionCount, const std::string& name);
// "Remove 3 Images" for several selected, else "Remove".
std::string removeImagesTitle(bool severalSelected, int selectionCount);
// "Retry Describe", or "Retry Describe for 2 Images" for two or more.
std::string retryDescribeTitle(std::size_t targets);
// A preset's entry in "Export Image Using Preset…": the name (cut to 45 characters and "…"),
// then " to " and the export folder's name when it has one.
std::string presetExportLabel(const std::string& name, const std::optional<std::string>& folderName);

// The file an export of the item with these settings would write at `index` (no uniqueness
// suffix); none when the destination cannot be told.
std::optional<std::filesystem::path> expectedOutputURL(const Item& item, const ProcessParams& settings, int64_t index);
// The last export's file while it exists, else the expected file when it exists.
std::optional<std::filesystem::path> outputFileURL(const Item& item, const ProcessParams& settings, int64_t index);
// The original while it exists.
std::optional<std::filesystem::path> existingOriginalURL(const Item& item);

// Shows the files that exist, selected in the file manager; nothing when none exists.
void revealInFileManager(FileManager& fileManager, const std::vector<std::filesystem::path>& files);

} // namespace pluff
