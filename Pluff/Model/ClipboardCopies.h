#pragma once
// Copies of one image on the clipboard. Every copy offers, in one clipboard entry: the file's
// bytes under its own MIME type, a bitmap for programs that paste pictures only, and a real file
// holding the bytes under a proper name (as a file URL and as the file managers' copied-files
// list), so that programs that take files get a named file.
//
// - The file lives in "clipboard-<UUID>" of the session temporary folder, written privately (the
//   folder is 0700). At most one such file is current; the next write releases the previous one,
//   whose folder is then removed in the background.
// - The engine prepares the data; the window program installs the sink that adds the bitmap and
//   sets the system clipboard (tests install their own).
// - Nothing here shows a message, plays a sound or logs: a copy that fails leaves the clipboard
//   as it was. Main thread only.

#include "PluffCore/Image/Image.h"

#include <QByteArray>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMimeData;

namespace pluff {

// What a copy hands to the clipboard.
struct ClipboardPayload {
    QByteArray data;          // the image file's bytes, offered unchanged
    std::string filename;     // the temporary file's name, extension included
    std::string mimeType;     // the type the bytes are offered under
    std::optional<Image> image; // a picture to draw the bitmap from when the bytes don't decode
};

// The files managers read a copied file from this entry: "copy" and the file's URL, one a line.
inline constexpr const char* copiedFilesMimeType = "x-special/gnome-copied-files";

class ClipboardFile {
public:
    // Writes the bytes to a new private folder; none when the folder or the file cannot be written
    // (the folder is then removed again).
    static std::shared_ptr<ClipboardFile> make(const QByteArray& data, const std::string& filename);
    // Removes the folder with everything in it, in the background.
    ~ClipboardFile();
    ClipboardFile(const ClipboardFile&) = delete;
    ClipboardFile& operator=(const ClipboardFile&) = delete;

    const std::filesystem::path& fileURL() const { return m_fileURL; }
    const std::filesystem::path& directoryURL() const { return m_directoryURL; }

    // The one current file of the process, if any.
    static const std::shared_ptr<ClipboardFile>& current();
    // Makes the payload's file current (releasing the previous one) and hands the clipboard data
    // to the installed sink.
    static void write(const ClipboardPayload& payload);

private:
    ClipboardFile(std::filesystem::path directory, std::filesystem::path file)
        : m_fileURL(std::move(file)), m_directoryURL(std::move(directory)) {}

    const std::filesystem::path m_fileURL;
    const std::filesystem::path m_directoryURL;
};

// The MIME type of a file: by its contents and name, else by its extension alone, else
// "application/octet-stream".
std::string clipboardTypeIdentifier(const std::filesystem::path& file);
// The proposed name's last path component, trimmed; "image." + `fallbackExtension` when nothing is
// left. No other character is changed.
std::string clipboardFileName(const std::string& proposed, const std::string& fallbackExtension);
// The clipboard entry without its bitmap: the bytes under the payload's type and, with a file, its
// URL and the copied-files list.
std::unique_ptr<QMimeData> makeClipboardMimeData(const ClipboardPayload& payload, const ClipboardFile* file);

// Takes the data of each write; the window program's sink adds the bitmap and sets the clipboard.
using ClipboardSink = std::function<void(std::unique_ptr<QMimeData> data, const ClipboardPayload& payload)>;
void installClipboardSink(ClipboardSink sink);

// Raised by every copy request; a processed copy acts only while its value is still current.
std::int64_t& clipboardCopyGeneration();

} // namespace pluff
