#include "PluffCore/Image/DecodeWatch.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace pluff {

namespace {

thread_local DecodeWatch* innermostWatch = nullptr;
thread_local work::DecodeReport* reportingDecode = nullptr;

// Entropy data left before a marker by a decoder that lost its place, beyond the padding some
// cameras write.
constexpr long mostPaddingBytes = 16;

} // namespace

DecodeWatch::DecodeWatch() : outer_(innermostWatch) { innermostWatch = this; }

DecodeWatch::~DecodeWatch() { innermostWatch = outer_; }

std::optional<std::string> DecodeWatch::failure() const {
    for (const auto& report : reports_)
        if (auto loss = report->firstLoss())
            return "Pluff couldn’t read " + report->name + " because its data is damaged (" + *loss + ").";
    return std::nullopt;
}

namespace work {

void DecodeReport::lost(const std::string& message) {
    std::lock_guard guard(lock_);
    if (!first_) first_ = message;
}

std::optional<std::string> DecodeReport::firstLoss() const {
    std::lock_guard guard(lock_);
    return first_;
}

void watchDecode(const std::shared_ptr<DecodeReport>& report) {
    for (DecodeWatch* watch = innermostWatch; watch; watch = watch->outer_) watch->reports_.push_back(report);
}

bool losesData(const std::string& message, bool finished) {
    const std::string_view text(message);
    // libjpeg's, as it words them (libtiff passes on those of a JPEG strip).
    static constexpr std::array<std::string_view, 6> losses{
        "premature end of data segment", "instead of RST", "bad Huffman code", "bad arithmetic code",
        "Inconsistent progression sequence",
        // libtiff's fax decoders
        "Premature EO",
    };
    for (const std::string_view loss : losses)
        if (text.find(loss) != std::string_view::npos) return true;
    // Only the end marker is missing once the last row is made.
    if (text.find("Premature end of JPEG file") != std::string_view::npos) return !finished;
    if (const auto at = text.find("Corrupt JPEG data: "); at != std::string_view::npos &&
                                                          text.find("extraneous bytes") != std::string_view::npos) {
        const long bytes = std::strtol(message.c_str() + at + 19, nullptr, 10);
        return bytes > mostPaddingBytes;
    }
    return false;
}

ReportingDecode::ReportingDecode(DecodeReport* report) : previous_(reportingDecode) {
    if (report) reportingDecode = report;
}

ReportingDecode::~ReportingDecode() { reportingDecode = previous_; }

void reportLibraryWarning(const std::string& message) {
    if (reportingDecode && losesData(message)) reportingDecode->lost(message);
}

} // namespace work

} // namespace pluff
