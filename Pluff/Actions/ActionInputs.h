#pragma once
// The inputs of an action, and the folder where a recipe's image becomes an ordinary file again.
//
// - Inputs are read in the order given, every one before any output is made; the first failure
//   ends the action with its error (pluff::Error) and nothing is produced.
// - A folder given as input stands for the image and recipe files directly inside it (by known
//   extension, hidden files left out), in name order; its subfolders are not read. Arguments that
//   hold no input at all are an error.
// - The shortcuts folder is "pluff-shortcuts-" + the user id inside the temporary base folder
//   (Folders::temporaryBase()), mode 0700 and owned by the user: a folder of that name that is a
//   link or belongs to someone else is never used. Each image written there gets a folder of its
//   own named by a new UUID, locked (flock) by the writer for as long as it hands the image over,
//   so a window that starts meanwhile does not clear the image away before importing it.
// Any thread.

#include "Pluff/Actions/RecipeDocument.h"

#include <chrono>
#include <filesystem>
#include <vector>

namespace pluff {

// The files the arguments name, folders expanded. Throws pluff::Error("fileNotFound", …) for a
// path where nothing exists, ("fileReadFailed", …) for a folder that cannot be listed and for a
// named input that is no regular file (a pipe, a device, a link to one), and ("fileTooLarge", …)
// for one larger than maxImageFileBytes(), and ("fileNotFound", …) naming the folders when they
// hold no image or recipe directly. Nothing is read.
std::vector<std::filesystem::path> expandInputs(const std::vector<std::filesystem::path>& arguments);

// Each file as a recipe (RecipeDocument.h), in order; throws the first error.
std::vector<PluffRecipe> loadInputs(const std::vector<std::filesystem::path>& files);

// The shortcuts folder, created when missing; throws pluff::Error("fileWriteFailed", …) when it
// cannot be made or is not safely ours.
std::filesystem::path shortcutsFolder();

// An image written to the shortcuts folder; its folder stays locked while the object lives.
class TemporaryImage {
public:
    TemporaryImage(std::filesystem::path file, int lockFd) : file_(std::move(file)), lockFd_(lockFd) {}
    TemporaryImage(TemporaryImage&& other) noexcept;
    TemporaryImage& operator=(TemporaryImage&&) = delete;
    ~TemporaryImage();

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    int lockFd_ = -1;
};

// Writes the recipe's image data as shortcuts folder / new UUID / name, where the name is the last
// component of `filename` ("Image" when that is empty, "." or ".."), given the type's extension
// when it has none. Throws pluff::Error("fileWriteFailed", …).
TemporaryImage writeImageToTemporaryFile(const PluffRecipe& recipe);

// Removes every entry of the shortcuts folder last changed before `launch` (an entry whose date
// cannot be read goes too), except those a running `pluff-cli open` still holds locked. Never
// fails.
void removeStaleTemporaryFiles(std::chrono::system_clock::time_point launch);

} // namespace pluff
