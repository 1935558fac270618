/*
 * Puts one image on the clipboard, either as its stored bytes or freshly encoded. Both model
 * methods gather bytes, a name, a MIME type and, where possible, a picture into a payload;
 * ClipboardFile::write turns that into a named temporary file and the MIME data for the installed
 * sink. A processed copy runs in stages: an optional wait for descriptions, an encode on the
 * operation queue, then a return to the main thread. A process-wide counter ties the stages
 * together, and a copy that finds it moved on leaves the clipboard alone.
 */
#include "Pluff/Model/ClipboardCopies.h"

#include "Pluff/Export/ProcessedExport.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Uuid.h"

#include <QFile>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QUrl>

#include <sys/stat.h>

#include <system_error>

namespace pluff {

namespace fs = std::filesystem;

// MARK: - The clipboard file

namespace {

// Holds the reference that keeps the current file's folder on disk. Assigning a new pointer drops
// the old one, whose folder goes once nobody else holds it.
std::shared_ptr<ClipboardFile>& currentFile() {
    static std::shared_ptr<ClipboardFile> file;
    return file;
}

ClipboardSink& installedSink() {
    static ClipboardSink sink;
    return sink;
}

} // namespace

std::int64_t& clipboardCopyGeneration() {
    static std::int64_t generation = 0;
    return generation;
}

std::shared_ptr<ClipboardFile> ClipboardFile::make(const QByteArray& data, const std::string& filename) {
    // A random folder per copy lets the old one be deleted in the background while the new one is
    // in use, even when both files have the same name.
    const fs::path directory = Folders::tempDir() / ("clipboard-" + Uuid::random().text());
    const auto file =
        writeFileInNewFolder(directory, filename, std::string_view(data.constData(), std::size_t(data.size())));
    if (!file) return nullptr;
    return std::shared_ptr<ClipboardFile>(new ClipboardFile(directory, *file));
}

ClipboardFile::~ClipboardFile() {
    // The path is captured by value because the object is gone by the time the task runs.
    runInBackground([directory = m_directoryURL] {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    });
}

const std::shared_ptr<ClipboardFile>& ClipboardFile::current() { return currentFile(); }

void installClipboardSink(ClipboardSink sink) { installedSink() = std::move(sink); }

std::string clipboardTypeIdentifier(const fs::path& file) {
    static const QMimeDatabase database;
    const QString path = QString::fromStdString(file.string());
    const QMimeType byContent = database.mimeTypeForFile(path);
    // isDefault() means application/octet-stream, which counts as no answer here, so the name
    // alone gets a second try.
    if (byContent.isValid() && !byContent.isDefault()) return byContent.name().toStdString();
    const QMimeType byName = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (byName.isValid() && !byName.isDefault()) return byName.name().toStdString();
    return "application/octet-stream";
}

std::string clipboardFileName(const std::string& proposed, const std::string& fallbackExtension) {
    std::string name = proposed;
    // "trip/day 1.png " ends up as "day 1.png", while "trip/" leaves nothing and so gets the
    // fallback name.
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    const QString trimmed = QString::fromStdString(name).trimmed();
    if (!trimmed.isEmpty()) return trimmed.toStdString();
    return "image." + fallbackExtension;
}

std::unique_ptr<QMimeData> makeClipboardMimeData(const ClipboardPayload& payload, const ClipboardFile* file) {
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromStdString(payload.mimeType), payload.data);
    if (file) {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file->fileURL().string()));
        data->setUrls({url});
        // The URL is percent-encoded, so a space in the name becomes %20; no line break follows
        // it.
        data->setData(QString::fromLatin1(copiedFilesMimeType), "copy\n" + url.toEncoded());
    }
    return data;
}

void ClipboardFile::write(const ClipboardPayload& payload) {
    static const QMimeDatabase database;
    // The suffix matters only when the payload's own name is blank: image/png then gives
    // "image.png".
    std::string extension = database.mimeTypeForName(QString::fromStdString(payload.mimeType)).preferredSuffix().toStdString();
    if (extension.empty()) extension = "img";
    const std::string filename = clipboardFileName(payload.filename, extension);
    // The previous file goes now, whether or not the new one could be written.
    currentFile() = make(payload.data, filename);
    // If the file could not be written the pointer is null, and the sink still gets the bytes
    // alone.
    auto data = makeClipboardMimeData(payload, currentFile().get());
    if (const auto& sink = installedSink()) sink(std::move(data), payload);
}

// MARK: - The model's copies

void Model::setCopying(bool compressed, ItemPtr item) {
    if (m_copyingCompressed == compressed && m_copyingItem == item) return;
    m_copyingCompressed = compressed;
    m_copyingItem = std::move(item);
    emit copyingChanged();
}

std::shared_ptr<ExportEncoder> Model::makeEncoder(const ProcessParams& settings) const {
    if (m_options.makeEncoder) return m_options.makeEncoder(settings);
    return std::make_shared<ProcessedExportEncoder>(settings);
}

namespace {

// A picture of the file to draw the bitmap from when its bytes don't decode; orientation applied.
std::optional<Image> fallbackImage(const fs::path& file) {
    try {
        return Image::load(file);
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

void Model::copyOriginal(const ItemPtr& item) {
    // Raised before the null check, so a call without an item still supersedes a processed copy;
    // copyProcessed leaves the counter alone in that case.
    ++clipboardCopyGeneration();
    setCopying(false, nullptr); // a processed copy still under way no longer counts
    if (!item) return;
    const auto& copy = item->volatileURL();
    const fs::path& tmp = copy->tmpURL();
    QFile in(QString::fromStdString(tmp.string()));
    if (!in.open(QIODevice::ReadOnly)) return;
    ClipboardPayload payload;
    payload.data = in.readAll();
    // A read that broke off returns only part of the bytes, so it is dropped before write() can
    // replace the current file.
    if (in.error() != QFileDevice::NoError) return;
    payload.filename = copy->originalURL().value_or(tmp).filename().string();
    payload.mimeType = clipboardTypeIdentifier(tmp);
    payload.image = fallbackImage(tmp);
    ClipboardFile::write(payload);
}

void Model::copyProcessed(const ItemPtr& item, const ProcessParams& settings) {
    if (!item) return;
    const std::int64_t generation = ++clipboardCopyGeneration();
    setCopying(true, item);
    const auto estimates = m_options.exportServices.estimates;
    // The mark is taken back by releaseExternal when the copy is superseded before rendering, or
    // by takeExportResult after the encode.
    if (estimates) estimates->markExternal(*item);

    // The work can outlast the model, so the closures hold a guarded pointer, which turns null
    // when the model is destroyed.
    QPointer<Model> model(this);
    OperationQueue* queue = m_options.exportServices.queue ? m_options.exportServices.queue : &OperationQueue::exporting();
    const ExportSettings exportOptions = exportSettings(settings);
    auto encoder = makeEncoder(settings);
    auto render = [model, item, settings, generation, estimates, queue, encoder, exportOptions] {
        if (generation != clipboardCopyGeneration()) {
            if (estimates) estimates->releaseExternal(*item);
            return;
        }
        const ProcessParams& effective = exportOptions.item;
        // The file name: the rename result for index 0, else the original's base name.
        std::string base;
        if (effective.rename.enabled) {
            base = effective.rename.rename(
                item->nameTemplateContext(effective.rename.text(), effective, 0, std::chrono::system_clock::now()));
        } else {
            const auto& copy = item->volatileURL();
            base = copy->originalURL().value_or(copy->tmpURL()).stem().string();
        }
        const std::string filename = base + "." + std::string(fileExtension(effective.compression.format));
        // Settings and presets are read before the operation is queued, so the encode itself does
        // not touch the model.
        ExportBatch batch = model ? ExportBatch::make(model->settings(), model->presets(), true) : ExportBatch{};
        batch.date = std::chrono::system_clock::now();
        queue->addOperation([model, item, settings, generation, estimates, encoder, batch, filename] {
            // Taking the stem also drops a folder part: "trip/photo.png" gives "photo", in line
            // with what clipboardFileName makes of the same name.
            const ExportItem output{item, std::filesystem::path(filename).stem().string(), {}, 0};
            encoder->prepareAnalyses(*item);
            ExportEncodingPtr encoding = encoder->cachedEncoding(output, batch);
            if (!encoding) {
                // The stop check always says no: a superseded encode runs to its end, and its
                // result still serves the cache and the estimator.
                encoding = encoder->encode(output, batch, [] { return false; });
                if (encoding) encoder->storeEncoding(encoding, output, batch);
            }
            runOnMainThread([model, item, settings, generation, estimates, encoding, filename] {
                // Whatever follows, the estimator takes the result and drops its busy mark.
                if (estimates) estimates->takeExportResult(*item, encoding);
                // A superseded copy must not clear the copying state either, because that now
                // belongs to the newer copy.
                if (generation != clipboardCopyGeneration()) return; // superseded
                if (encoding) {
                    ClipboardPayload payload;
                    payload.data = QByteArray(reinterpret_cast<const char*>(encoding->data.data()),
                                              static_cast<qsizetype>(encoding->data.size()));
                    payload.filename = filename;
                    const auto* encoded = ProcessedExportEncoder::encodedImage(encoding);
                    const auto format = encoded ? encoded->format : settings.effective().compression.format;
                    payload.mimeType = std::string(mimeType(format));
                    if (encoded) payload.image = encoded->image;
                    ClipboardFile::write(payload);
                }
                // Reached after a failed encode too, so the busy state ends although the clipboard
                // was not changed.
                if (model) model->setCopying(false, nullptr);
            });
        });
    };
    const auto& describe = m_options.exportServices.describe;
    if (exportOptions.usesDescriptions && describe)
        describe({item}, exportOptions.item, [render = std::move(render)](DescriptionWaitEnd) { render(); }); // a later copy supersedes, not stops, it
    else
        render();
}

} // namespace pluff
