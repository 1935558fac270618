#pragma once
// Whether the decoders lost data while they made a picture. A decoder that meets damaged data
// often goes on with made-up pixels and says so only in a warning (libjpeg's "Corrupt JPEG data:
// premature end of data segment" leaves grey rows below the damage); such a picture is not
// written as though it were whole.
//
// What counts as lost data: the data ran out before the picture did or had to be skipped to find
// the next restart marker, a code that decodes to nothing, a progression that contradicts itself,
// and entropy data left over at the end of a scan (more than a few bytes: what a desynchronised
// decoder leaves). What does not, because it loses no pixels and camera files often carry it: a
// few bytes of padding before a marker, a missing end-of-image marker after the last row, an
// unknown Adobe colour transform or JFIF revision, a damaged or unusable colour profile, unknown
// or ill-formed TIFF tags, sequential JPEG scan parameters out of range, colour information a
// HEIF or PNG decoder ignores.
//
// The JPEG decoder reports every JPEG's losses and fails the pixels at the first (ImageJpeg.h);
// the libraries behind the other loaders (libtiff's JPEG strips among them) report theirs as
// warnings while the picture is decoded on the thread that asks for it, and those are told here
// without failing the pixels (not those of a picture libvips copies for random access on threads
// of its own). A decoder that fails outright is told with libvips' words for the failure.
//
// Any thread; a watch belongs to the thread that made it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

namespace work {
struct DecodeReport;
void watchDecode(const std::shared_ptr<DecodeReport>& report);
} // namespace work

// Collects what the decoders of the images loaded on this thread while it lives report, including
// what they report later, while those images are exported (on any thread). Watches nest: each
// sees the loads made while it lives.
class DecodeWatch {
public:
    DecodeWatch();
    ~DecodeWatch();
    DecodeWatch(const DecodeWatch&) = delete;
    DecodeWatch& operator=(const DecodeWatch&) = delete;

    // The first loss a decoder reported, as the user reads it: "Pluff couldn’t read “IMG_1.jpg”
    // because its data is damaged (Corrupt JPEG data: premature end of data segment)." Nothing
    // while every decode watched is clean.
    std::optional<std::string> failure() const;

private:
    friend void work::watchDecode(const std::shared_ptr<work::DecodeReport>& report);
    std::vector<std::shared_ptr<work::DecodeReport>> reports_;
    DecodeWatch* outer_ = nullptr;
};

namespace work {

// One load's account of lost data (the first loss is kept).
struct DecodeReport {
    explicit DecodeReport(std::string name) : name(std::move(name)) {}
    void lost(const std::string& message);
    std::optional<std::string> firstLoss() const;

    const std::string name; // how the user names the source: "“IMG_1.jpg”"
private:
    mutable std::mutex lock_;
    std::optional<std::string> first_;
};

// Hands a new load's report to the watches of this thread.
// Whether a decoder's message says that it lost data (the rules above); `finished` when it comes
// after the last row was made.
bool losesData(const std::string& message, bool finished = false);
// While it lives, the library warnings on this thread are told to `report` when they lose data
// (none: to whichever report was told before).
class ReportingDecode {
public:
    explicit ReportingDecode(DecodeReport* report);
    ~ReportingDecode();
    ReportingDecode(const ReportingDecode&) = delete;
    ReportingDecode& operator=(const ReportingDecode&) = delete;

private:
    DecodeReport* previous_;
};
// The library warning just logged on this thread, for the report of the decode under way.
void reportLibraryWarning(const std::string& message);

} // namespace work

} // namespace pluff
