/*
 * Pastes files from the clipboard or, when it offers none, writes its image data to a temporary
 * file and imports that. Both ways end in the same import call, which appends to the list. Each
 * written image gets a folder of its own, so cleanup can remove the folder whole. The list of
 * written files travels with the import's callback and stays empty when real files were pasted.
 */
#include "Pluff/Model/Widgets/Paste.h"

#include "Pluff/Model/ImportController.h"
#include "Pluff/Model/PasteboardFiles.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/ShellRequests.h"
#include "Pluff/Runtime/ShellServices.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Encoding/FormatEncoders.h"
#include "PluffCore/Image/Image.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QMimeData>
#include <QMimeDatabase>

#include <sys/stat.h>

#include <span>
#include <system_error>

namespace pluff {

namespace fs = std::filesystem;

// The order is the preference: with both PNG and TIFF on offer, PNG is taken, whatever order the
// source lists them in.
const std::vector<const char*>& pastedImageTypes() {
    static const std::vector<const char*> types{"image/png", "image/jpeg", "image/heic", "image/heif",
                                                "image/gif", "image/webp", "image/tiff"};
    return types;
}

fs::path pastedImagesFolder() { return Folders::tempDir() / "Pasted Images"; }

namespace {

const QMimeData* clipboardData() {
    auto* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData() : nullptr;
}

// Mode 0700 lets only the owner in. mkdir fails if the name already exists, so the caller looks
// for the folder first.
bool makePrivateFolder(const fs::path& folder) {
    return ::mkdir(folder.c_str(), 0700) == 0;
}

} // namespace

std::optional<fs::path> writePastedImage(const QMimeData& data) {
    const QStringList offered = data.formats();
    const auto picked = std::find_if(pastedImageTypes().begin(), pastedImageTypes().end(),
                                     [&](const char* type) { return offered.contains(QLatin1String(type)); });
    if (picked == pastedImageTypes().end()) return std::nullopt;
    QString type = QLatin1String(*picked);
    QByteArray bytes = data.data(type);
    if (bytes.isEmpty()) return std::nullopt; // later types are not tried
    if (type == QLatin1String("image/tiff")) {
        // Written as PNG: TIFF is a poor file to keep, and its decoder is the image layer's.
        try {
            const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.constData());
            const Image image = Image::load(std::span<const std::uint8_t>(begin, std::size_t(bytes.size())));
            CompressionParams png;
            png.format = CompressionFormat::png;
            png.mode = CompressionMode::lossless;
            png.algorithm = CompressionAlgorithm::none;
            const Bytes encoded = encodeImage(image, png, {});
            bytes = QByteArray(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size()));
        } catch (const Error&) {
            return std::nullopt;
        }
        if (bytes.isEmpty()) return std::nullopt;
        // The bytes are PNG from here on, and the type decides the file's extension below.
        type = QStringLiteral("image/png");
    }
    const fs::path base = pastedImagesFolder();
    std::error_code error;
    // Only this shared base folder is made here; the folder for the single image comes with the
    // file write.
    if (!fs::is_directory(base, error) && !makePrivateFolder(base)) return std::nullopt;
    static const QMimeDatabase database;
    QString extension = database.mimeTypeForName(type).preferredSuffix();
    if (extension.isEmpty()) extension = QStringLiteral("png");
    const QString name = QCoreApplication::translate("Paste", "Pasted Image",
                                                     "File name for an image pasted into the image list");
    // A random folder per paste lets every file keep the plain name, such as "Pasted Image.png",
    // without two pastes colliding.
    return writeFileInNewFolder(base / Uuid::random().text(), (name + QLatin1Char('.') + extension).toStdString(),
                                std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// Deletes the whole parent folder of each file, so it may be given only paths from
// writePastedImage, never a user's own file.
void removePastedImageFolders(const std::vector<fs::path>& files) {
    if (files.empty()) return;
    // The list is captured by value because the work may outlive the caller's vector.
    runInBackground([files] {
        for (const auto& file : files) {
            std::error_code ignored;
            fs::remove_all(file.parent_path(), ignored);
        }
    });
}

// Null means the system clipboard. This looks at the offered formats without decoding, so a yes
// can still end in a beep when the image data is empty or unreadable.
bool canPaste(const QMimeData* data) {
    if (!data) data = clipboardData();
    if (!data) return false;
    if (!fileURLs(*data).empty()) return true;
    const QStringList offered = data->formats();
    return std::any_of(pastedImageTypes().begin(), pastedImageTypes().end(),
                       [&](const char* type) { return offered.contains(QLatin1String(type)); });
}

void pasteImages(const QMimeData* data, PasteEnvironment environment) {
    if (!data) data = clipboardData();
    std::vector<fs::path> urls = data ? fileURLs(*data) : std::vector<fs::path>{};
    std::vector<fs::path> written;
    // Files come first: a clipboard with both a file and its picture imports the file and writes
    // nothing.
    if (urls.empty() && data) {
        if (auto file = writePastedImage(*data)) written.push_back(*file);
        urls = written;
    }
    if (urls.empty()) {
        environment.beep ? environment.beep() : QApplication::beep();
        return;
    }
    // Reached only when there is something to import, so a failed paste leaves an open preview
    // alone.
    if (EffectPacks* packs = environment.effectPacks) {
        if (packs->isPreviewShowing()) packs->closePreview();
    } else {
        closeEffectPackPreview();
    }
    ImportEnvironment import = environment.import;
    // A model set in the import settings wins; the paste's own model only fills the gap.
    if (!import.model) import.model = environment.model;
    // For pasted files the captured list is empty and cleanup returns at once, which keeps the
    // user's originals from being deleted.
    importFiles(urls, ImportDisposition::append(), [written] { removePastedImageFolders(written); }, import);
    requestMainWindow();
}

} // namespace pluff
