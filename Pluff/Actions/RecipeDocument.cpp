/*
 * Writes and strictly reads the recipe container, which is a fixed prefix, a JSON header and the
 * raw image data, and maps file extensions to type identifiers and back. Whole-file decoding,
 * header-only reading and opening by descriptor all go through decodeHeader, so one set of checks
 * governs them. The last two first fetch the prefix, then as many bytes as its length field asks
 * for. A path without the recipe extension bypasses the parser and is wrapped as an image with
 * default settings.
 */
#include "Pluff/Actions/RecipeDocument.h"

#include "PluffCore/EncoderGlue/GlueFiles.h"

#include <QUrl>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pluff {

namespace RecipeDocumentError {

std::string message(const char* kind) {
    // Compared by content, so a kind held at another address still matches. Kinds not listed here,
    // conversionError among them, get the last message.
    std::string_view k(kind);
    if (k == unreadableRecipe)
        return "Pluff couldn’t read the edits from an earlier Pluff action. They may have been made by a "
               "different version of Pluff.";
    if (k == noFileInformation) return "Pluff couldn’t read this file.";
    return "Pluff couldn’t process this image.";
}

void raise(const char* kind) { throw Error(kind, message(kind)); }

} // namespace RecipeDocumentError

namespace {

constexpr std::array<char, 8> magic{'P', 'L', 'U', 'F', 'F', 'R', 'C', 'P'};
constexpr std::uint32_t formatVersion = 1;
// Eight magic bytes plus two 4-byte integers. The integers sit at offsets 8 and 12, so reading
// them needs a buffer of at least this length.
constexpr std::size_t prefixLength = 16;
// 16,777,216 bytes. The writer and the reader enforce the same limit, and it also caps how much
// recipeFileStart asks for.
constexpr std::uint32_t maximumHeaderLength = 16u << 20;
constexpr std::string_view className = "PluffRecipe";
// The order counts: decodeHeader compares keys by position, so encodedHeader has to insert them in
// this same sequence.
constexpr std::array<const char*, 6> headerKeys{"class", "originalURL", "filename", "type", "imageData", "params"};

void putU32(Bytes& out, std::uint32_t value) {
    // Lowest byte first, whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

std::uint32_t getU32(ByteView data, std::size_t offset) {
    std::uint32_t value = 0;
    // The byte is widened to unsigned 32 bits before the shift, because shifting a promoted int by
    // 24 could reach its sign bit. Nothing checks the bounds here; the caller guarantees four
    // bytes from `offset`.
    for (int i = 0; i < 4; ++i) value |= std::uint32_t(data[offset + i]) << (8 * i);
    return value;
}

[[noreturn]] void unreadable() { RecipeDocumentError::raise(RecipeDocumentError::unreadableRecipe); }

// `stored` laid over `defaults`: objects merge key by key at every depth; anything else in
// `stored` replaces the default whole.
Json mergedOverDefaults(const Json& defaults, const Json& stored) {
    // Also ends the recursion. Defaults {a:{x:1,y:2}} under stored {a:{x:5}} give {a:{x:5,y:2}},
    // while stored {a:null} gives {a:null}.
    if (!defaults.is_object() || !stored.is_object()) return stored;
    Json merged = defaults;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        auto existing = merged.find(it.key());
        // The right side is evaluated before merged[...] can insert a new key, so `existing` is
        // still valid when it is used. Keys unknown to the defaults are carried over.
        merged[it.key()] = existing == merged.end() ? it.value() : mergedOverDefaults(*existing, it.value());
    }
    return merged;
}

std::string lowercase(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes of non-ASCII names can be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

struct TypeEntry {
    std::string_view extension;
    std::string_view type;
};

// The first entry of a type gives its preferred extension.
constexpr std::array<TypeEntry, 31> typeTable{{
    {"jpg", "public.jpeg"},          {"jpeg", "public.jpeg"},         {"jpe", "public.jpeg"},
    {"png", "public.png"},           {"tiff", "public.tiff"},         {"tif", "public.tiff"},
    {"heic", "public.heic"},         {"heif", "public.heif"},         {"hif", "public.heif"},
    {"webp", "org.webmproject.webp"}, {"avif", "public.avif"},        {"jxl", "public.jpeg-xl"},
    {"gif", "com.compuserve.gif"},   {"bmp", "com.microsoft.bmp"},    {"pluffrecipe", PluffRecipe::typeIdentifier},
    {"dng", "com.adobe.raw-image"},  {"cr2", "com.canon.cr2-raw-image"}, {"cr3", "com.canon.cr3-raw-image"},
    {"crw", "com.canon.crw-raw-image"}, {"nef", "com.nikon.raw-image"}, {"nrw", "com.nikon.nrw-raw-image"},
    {"arw", "com.sony.arw-raw-image"}, {"srf", "com.sony.raw-image"},  {"sr2", "com.sony.sr2-raw-image"},
    {"orf", "com.olympus.raw-image"}, {"rw2", "com.panasonic.rw2-raw-image"}, {"raf", "com.fuji.raw-image"},
    {"pef", "com.pentax.raw-image"}, {"srw", "com.samsung.raw-image"}, {"3fr", "com.hasselblad.3fr-raw-image"},
    {"iiq", "com.phaseone.raw-image"},
}};

} // namespace

std::optional<std::string_view> typeIdentifierForExtension(std::string_view extension) {
    std::string lower = lowercase(extension);
    // The table is in lower case, so lowering the input makes the match ignore case. The dot must
    // already be gone: ".jpg" finds nothing.
    for (const auto& entry : typeTable)
        if (entry.extension == lower) return entry.type;
    return std::nullopt;
}

std::optional<std::string_view> preferredExtension(std::string_view typeIdentifier) {
    // Table order decides: "public.jpeg" gives "jpg", not "jpeg". The recipe entry is lower case
    // for matching, so its properly cased extension is substituted on the way out.
    for (const auto& entry : typeTable)
        if (entry.type == typeIdentifier) return entry.extension == "pluffrecipe" ? PluffRecipe::fileExtension : entry.extension;
    return std::nullopt;
}

bool isRawImageType(std::string_view typeIdentifier) {
    // The suffix covers both spellings in the table, such as "com.adobe.raw-image" and
    // "com.canon.cr2-raw-image".
    return typeIdentifier == "public.camera-raw-image" || typeIdentifier.ends_with("raw-image");
}

bool isRecipeFile(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // extension() keeps the dot, so the size test turns away names without an extension and names
    // that merely end in a dot. Both sides are lowered because the constant itself has a capital
    // letter.
    return extension.size() > 1 && lowercase(extension.substr(1)) == lowercase(PluffRecipe::fileExtension);
}

Bytes PluffRecipe::encoded() const {
    // The header is built first, so its errors surface before image bytes are copied. It has
    // already reserved room for them.
    Bytes out = encodedHeader(imageData.size());
    out.insert(out.end(), imageData.begin(), imageData.end());
    return out;
}

Bytes PluffRecipe::encodedHeader(std::uint64_t dataLength) const {
    Json settings = params; // throws for a number that is not finite
    Json header;
    header["class"] = className;
    header["originalURL"] = QUrl::fromLocalFile(QString::fromStdString(originalURL.string()))
                                .toString(QUrl::FullyEncoded)
                                .toStdString();
    header["filename"] = filename;
    header["type"] = type;
    header["imageData"] = dataLength;
    // The settings are JSON text inside a JSON string, which is why decodeHeader parses twice.
    header["params"] = dumpJson(settings);
    std::string text = dumpJson(header);
    // Checked before the length is narrowed to 32 bits below, and with the reader's own limit, so
    // a header that decodeHeader would refuse for its length is not written.
    if (text.size() > maximumHeaderLength)
        throw Error("encodingFailed", "Pluff couldn’t store the edits of this image.");

    Bytes out;
    // Space for the image is set aside when the announced length matches the data held here. A
    // caller that supplies the data from elsewhere gets room for the prefix and header.
    out.reserve(prefixLength + text.size() + (dataLength == imageData.size() ? imageData.size() : 0));
    for (char c : magic) out.push_back(std::uint8_t(c));
    putU32(out, formatVersion);
    putU32(out, std::uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

namespace {

// The recipe a file holds, all but its image data: `start` is at least the prefix and the header,
// `length` the length of the whole file. The data's offset goes to `dataOffset`.
PluffRecipe decodeHeader(ByteView start, std::uint64_t length, std::size_t& dataOffset) {
    // The size test comes first so that memcmp and the two getU32 reads stay inside the buffer.
    if (start.size() < prefixLength || std::memcmp(start.data(), magic.data(), magic.size()) != 0) unreadable();
    if (getU32(start, 8) != formatVersion) unreadable();
    std::uint64_t headerLength = getU32(start, 12);
    // The shortest JSON object, {}, takes 2 bytes. The subtraction cannot wrap after the prefix
    // check: with 100 bytes at hand, a header of up to 84 fits.
    if (headerLength < 2 || headerLength > maximumHeaderLength || headerLength > start.size() - prefixLength)
        unreadable();

    Json header;
    try {
        header = parseJson(std::string_view(reinterpret_cast<const char*>(start.data()) + prefixLength, headerLength));
    } catch (const Error&) {
        unreadable();
    }
    // The count and the walk below together prove that exactly the expected keys exist. The count
    // also keeps headerKeys[position] in range, and later header[key] lookups cannot insert a
    // missing key.
    if (!header.is_object() || header.size() != headerKeys.size()) unreadable();
    std::size_t position = 0;
    for (auto it = header.begin(); it != header.end(); ++it, ++position)
        if (it.key() != headerKeys[position]) unreadable();
    for (const char* key : {"class", "originalURL", "filename", "type", "params"})
        if (!header[key].is_string()) unreadable();
    if (header["class"].get<std::string>() != className) unreadable();
    // Refuses negative and fractional numbers, so the conversion below loses nothing.
    if (!header["imageData"].is_number_unsigned()) unreadable();

    std::uint64_t dataLength = header["imageData"].get<std::uint64_t>();
    // Compared with the length of the whole file, so a caller holding just the start can still
    // detect a truncated or extended one. A 1,000-byte file with a 300-byte header must state 684.
    if (dataLength != length - prefixLength - headerLength) unreadable();

    QUrl url(QString::fromStdString(header["originalURL"].get<std::string>()), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) unreadable();

    PluffRecipe recipe;
    recipe.originalURL = url.toLocalFile().toStdString();
    recipe.filename = header["filename"].get<std::string>();
    recipe.type = header["type"].get<std::string>();
    dataOffset = std::size_t(prefixLength + headerLength);
    try {
        Json stored = parseJson(header["params"].get<std::string>());
        if (!stored.is_object()) unreadable();
        // Default settings written out as JSON supply each key the stored text lacks before
        // conversion to ProcessParams.
        Json defaults = ProcessParams();
        mergedOverDefaults(defaults, stored).get_to(recipe.params);
    } catch (const Error& error) {
        // The object check above throws from inside this try block; that error passes through
        // unchanged, while parser errors of other kinds are turned into unreadableRecipe.
        if (error.kind() == RecipeDocumentError::unreadableRecipe) throw;
        unreadable();
    } catch (const std::exception&) {
        unreadable();
    }
    return recipe;
}


} // namespace

PluffRecipe PluffRecipe::decode(ByteView data) {
    std::size_t dataOffset = 0;
    PluffRecipe recipe = decodeHeader(data, data.size(), dataOffset);
    // decodeHeader has matched the stated length against the rest of the buffer, so copying to the
    // end takes exactly the image data.
    recipe.imageData.assign(data.begin() + std::ptrdiff_t(dataOffset), data.end());
    return recipe;
}

PluffRecipe PluffRecipe::decode(Bytes&& data) {
    std::size_t dataOffset = 0;
    PluffRecipe recipe = decodeHeader(data, data.size(), dataOffset);
    // Shifts the image down within the same allocation instead of filling a second large buffer.
    // The recipe's header fields are already copies of their own, so overwriting the header bytes
    // does not affect them.
    data.erase(data.begin(), data.begin() + std::ptrdiff_t(dataOffset));
    recipe.imageData = std::move(data);
    return recipe;
}

std::string PluffRecipe::recipeFileName() const {
    // filename() drops folders in the stored text and stem() removes just the last extension:
    // "a/b.tar.gz" gives "b.tar".
    std::string stem = std::filesystem::path(filename).filename().stem().string();
    if (stem.empty() || stem == "." || stem == "..") stem = "Image";
    return stem + "." + std::string(fileExtension);
}

PluffRecipe PluffRecipe::wrappingImage(Bytes data, const std::filesystem::path& location) {
    if (data.empty()) RecipeDocumentError::raise(RecipeDocumentError::noFileInformation);
    PluffRecipe recipe;
    std::string extension = location.extension().string();
    // The type comes from the name alone; the bytes are not inspected. The size test also protects
    // substr(1) on an empty extension.
    auto type = extension.size() > 1 ? typeIdentifierForExtension(extension.substr(1)) : std::nullopt;
    recipe.type = std::string(type.value_or("public.image"));
    recipe.originalURL = location;
    recipe.filename = location.filename().string();
    recipe.imageData = std::move(data);
    return recipe;
}

PluffRecipe recipeFromFile(const std::filesystem::path& path) {
    Bytes data = readWholeFile(path);
    if (isRecipeFile(path)) return PluffRecipe::decode(std::move(data));
    // Makes the path absolute and folds dots by text alone, without resolving symbolic links:
    // "x/../a.jpg" under "/work" becomes "/work/a.jpg".
    return PluffRecipe::wrappingImage(std::move(data), std::filesystem::absolute(path).lexically_normal());
}

namespace {

// An image file's recipe without its image data, from the file's first bytes (none for an empty
// file, which fails as wrappingImage does).
PluffRecipe imageRecipeHeader(Bytes start, const std::filesystem::path& path) {
    // wrappingImage looks at the data just to see whether it is empty, so a single byte is enough
    // to get the same type, name and path.
    PluffRecipe recipe = PluffRecipe::wrappingImage(std::move(start), std::filesystem::absolute(path).lexically_normal());
    recipe.imageData.clear();
    return recipe;
}

// A recipe file's prefix and then the header its length gives, through `readStart(count)` (the
// file's first `count` bytes, fewer at its end).
template <class ReadStart> Bytes recipeFileStart(ReadStart&& readStart) {
    Bytes start = readStart(prefixLength);
    // The second read starts again at offset 0 and replaces the first. The length field is still
    // unchecked here, so it is capped before use; decodeHeader later sees the original value and
    // refuses it if it is too large.
    if (start.size() == prefixLength) start = readStart(prefixLength + std::min(getU32(start, 12), maximumHeaderLength));
    return start;
}

} // namespace

PluffRecipe recipeHeaderFromFile(const std::filesystem::path& path) {
    std::uint64_t length = 0;
    // For an image, the first byte tells an empty file, and that the file can be read at all.
    if (!isRecipeFile(path)) return imageRecipeHeader(readFileStart(path, 1, &length), path);
    const Bytes start = recipeFileStart([&](std::size_t count) { return readFileStart(path, count, &length); });
    std::size_t dataOffset = 0;
    return decodeHeader(start, length, dataOffset);
}

OpenedRecipe::~OpenedRecipe() { ::close(fd_); }

std::unique_ptr<OpenedRecipe> openRecipeFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    // Asking the open descriptor rather than the path means that the file examined is the one read
    // afterwards.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    const std::uint64_t length = std::uint64_t(info.st_size);
    // An image (not empty, as its size says): all of it is the data.
    if (!isRecipeFile(path)) return std::make_unique<OpenedRecipe>(fd, imageRecipeHeader(Bytes(1), path), 0, length);
    // Takes ownership of the descriptor before anything is read, so each later return or
    // exception, decodeHeader's included, closes it.
    auto opened = std::make_unique<OpenedRecipe>(fd, PluffRecipe(), 0, 0);
    const Bytes start = recipeFileStart([&](std::size_t count) {
        // Never asks beyond the size seen above. A 10-byte file yields 10 bytes, recipeFileStart
        // stops there, and decodeHeader raises unreadableRecipe.
        Bytes bytes(std::size_t(std::min<std::uint64_t>(count, length)));
        std::size_t used = 0;
        while (used < bytes.size()) {
            // pread leaves the descriptor's own position untouched, and may return less than
            // asked, hence the loop.
            const ssize_t n = ::pread(fd, bytes.data() + used, bytes.size() - used, off_t(used));
            if (n < 0 && errno == EINTR) continue;
            // A read error, or a file that shrank since fstat, gives an empty result, which
            // becomes a null return below.
            if (n <= 0) return Bytes();
            used += std::size_t(n);
        }
        return bytes;
    });
    if (start.empty()) return nullptr;
    std::size_t dataOffset = 0;
    opened->recipe = decodeHeader(start, length, dataOffset);
    opened->dataOffset = dataOffset;
    opened->dataLength = length - dataOffset;
    return opened;
}

} // namespace pluff
