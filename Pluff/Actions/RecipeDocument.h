#pragma once
// The recipe document: one input image, byte for byte as it arrived, with every processing
// setting the actions before it chose. Edit actions change only the settings and pass the recipe
// on, so a chain of edits never re-encodes the image.
//
// The file format ("pluffRecipe" extension, type "com.orvanesoftware.pluff.recipe") is ours and
// strictly checked:
//
//     offset 0   8 bytes   magic "PLUFFRCP"
//     offset 8   u32 LE    format version, 1
//     offset 12  u32 LE    header length H, 2 … 16 MiB
//     offset 16  H bytes   UTF-8 JSON object, exactly these keys in this order:
//                            "class"        "PluffRecipe"
//                            "originalURL"  text, a file URL
//                            "filename"     text
//                            "type"         text, the type identifier of the image data
//                            "imageData"    integer, the byte count of the data that follows
//                            "params"       text, the JSON of the processing settings
//     offset 16+H          the image data, exactly "imageData" bytes, up to the end of the file
//
// Reading fails with `unreadableRecipe` for anything else: another magic, version or class, a key
// missing, added, out of order or of another kind, a length that disagrees with the file, or
// settings that do not decode. Settings lacking keys still read: every missing key, at any depth,
// takes its default.
//
// Errors are pluff::Error whose kind is the case name of RecipeDocumentError and whose message is
// the user-facing text. Plain values; every function may run on any thread.

#include "Pluff/Params/ProcessParams.h"
#include "PluffCore/Metadata/ImageChunks.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace pluff {

namespace RecipeDocumentError {
inline constexpr const char* unreadableRecipe = "unreadableRecipe";
inline constexpr const char* noFileInformation = "noFileInformation";
inline constexpr const char* conversionError = "conversionError";
// Throws pluff::Error of the case with its message.
[[noreturn]] void raise(const char* kind);
std::string message(const char* kind);
} // namespace RecipeDocumentError

struct PluffRecipe {
    static constexpr std::string_view typeIdentifier = "com.orvanesoftware.pluff.recipe";
    static constexpr std::string_view fileExtension = "pluffRecipe";

    std::filesystem::path originalURL; // where the image came from (an absolute path)
    std::string filename;              // the first input's file name, extension included
    std::string type;                  // type identifier of imageData ("public.jpeg")
    Bytes imageData;                   // the image file, unchanged
    ProcessParams params;

    bool operator==(const PluffRecipe&) const = default;

    // The recipe file's bytes. Throws pluff::Error("encodingFailed", …) when the settings cannot be
    // written (a number that is not finite), before anything is produced.
    Bytes encoded() const;
    // The recipe file's bytes up to its image data, for `dataLength` bytes of data (imageData
    // itself is not looked at). The same errors.
    Bytes encodedHeader(std::uint64_t dataLength) const;
    // Throws unreadableRecipe for anything but a well-formed recipe file.
    static PluffRecipe decode(ByteView data);
    // The same, keeping the file's buffer for the image data.
    static PluffRecipe decode(Bytes&& data);

    // `filename` without its extension, with "pluffRecipe" appended: photo.jpg → photo.pluffRecipe.
    std::string recipeFileName() const;
    // A recipe of a plain image: default settings, the type from the name's extension
    // ("public.image" when it names no known type). Throws noFileInformation for empty data.
    static PluffRecipe wrappingImage(Bytes data, const std::filesystem::path& location);
};

// Whether the file name's extension is "pluffRecipe" in any letter case.
bool isRecipeFile(const std::filesystem::path& path);
// One input file as a recipe: a recipe file is decoded as stored; any other file is wrapped as an
// image (whether it decodes is found out only when it is rendered). Throws the errors above, and
// pluff::Error("fileReadFailed", …) when the file cannot be read.
PluffRecipe recipeFromFile(const std::filesystem::path& path);
// The same recipe without its image data (`imageData` empty), from a recipe file's header alone:
// the same errors for the same files, a recipe whose stored data length disagrees with the file's
// included. A batch checks its inputs this way before it reads each one whole, once.
PluffRecipe recipeHeaderFromFile(const std::filesystem::path& path);

// An input opened to pass its image data on unread: the recipe without its image data (as
// recipeHeaderFromFile reads it), the open file and where in it the data lies.
class OpenedRecipe {
public:
    OpenedRecipe(int fd, PluffRecipe recipe, std::uint64_t dataOffset, std::uint64_t dataLength)
        : recipe(std::move(recipe)), dataOffset(dataOffset), dataLength(dataLength), fd_(fd) {}
    ~OpenedRecipe();
    OpenedRecipe(const OpenedRecipe&) = delete;
    OpenedRecipe& operator=(const OpenedRecipe&) = delete;

    int fd() const { return fd_; }

    PluffRecipe recipe;
    std::uint64_t dataOffset, dataLength;

private:
    int fd_;
};
// The input opened so; the same errors as recipeHeaderFromFile for a file that is not a
// well-formed recipe. None for a file it cannot open or read this way (one that is not a
// regular file, an empty one, a short one): such a file is read whole, which tells what is wrong.
std::unique_ptr<OpenedRecipe> openRecipeFile(const std::filesystem::path& path);

// The type identifier of a file-name extension (any letter case, without the dot), or nothing.
std::optional<std::string_view> typeIdentifierForExtension(std::string_view extension);
// The preferred extension of a type identifier, or nothing.
std::optional<std::string_view> preferredExtension(std::string_view typeIdentifier);
// Whether a type identifier names a camera raw format.
bool isRawImageType(std::string_view typeIdentifier);

} // namespace pluff
