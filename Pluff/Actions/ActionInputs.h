#pragma once
// The inputs of an action, and the folder where a recipe's image becomes an ordinary file again.
//
// - Inputs are read in the order given, every one before any output is made; the first failure
//   ends the action with its error (pluff::Error) and nothing is produced.
// - A folder given as input stands for the image and recipe files directly inside it (by known
//   extension, hidden files left out), in name order.
// - The shortcuts folder is "pluff-shortcuts-" + the user id inside the temporary base folder
//   (Folders::temporaryBase()), mode 0700 and owned by the user: a folder of that name that is a
//   link or belongs to someone else is never used. Each image written there gets a folder of its
//   own named by a new UUID.
// Any thread.

#include "Pluff/Actions/RecipeDocument.h"

#include <chrono>
#include <filesystem>
#include <vector>

namespace pluff {

// The files the arguments name, folders expanded. Throws pluff::Error("fileNotFound", …) for a
// path where nothing exists and ("fileReadFailed", …) for a folder that cannot be listed.
std::vector<std::filesystem::path> expandInputs(const std::vector<std::filesystem::path>& arguments);

// Each file as a recipe (RecipeDocument.h), in order; throws the first error.
std::vector<PluffRecipe> loadInputs(const std::vector<std::filesystem::path>& files);

// The shortcuts folder, created when missing; throws pluff::Error("fileWriteFailed", …) when it
// cannot be made or is not safely ours.
std::filesystem::path shortcutsFolder();

// Writes the recipe's image data as shortcuts folder / new UUID / name, where the name is the last
// component of `filename` ("Image" when that is empty, "." or ".."), given the type's extension
// when it has none. Returns the file's path; throws pluff::Error("fileWriteFailed", …).
std::filesystem::path writeImageToTemporaryFile(const PluffRecipe& recipe);

// Removes every entry of the shortcuts folder last changed before `launch` (an entry whose date
// cannot be read goes too). Never fails.
void removeStaleTemporaryFiles(std::chrono::system_clock::time_point launch);

} // namespace pluff
