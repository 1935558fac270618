#include "PluffCore/Image/ImageJpeg.h"

#include "PluffCore/Base/Log.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace pluff::work {

namespace {

// One decode, from the first row to the end of the data. Rows are asked for in order (the
// sequential stage in front of it keeps them so); the lock keeps one thread in libjpeg at a time.
class JpegRows {
public:
    JpegRows(std::function<vips::VSource()> open, int shrink, int bands, std::shared_ptr<DecodeReport> report)
        : open_(std::move(open)), shrink_(shrink), bands_(bands), report_(std::move(report)) {}
    ~JpegRows() {
        if (created_) jpeg_destroy_decompress(&cinfo_);
    }
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    // Fills the region's rows; false (with a libvips error) once the decode has failed.
    bool fill(VipsRegion* out);

private:
    enum class Phase { header, rows, finished };
    struct Errors {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
        JpegRows* owner;
    };
    struct Source {
        jpeg_source_mgr pub;
        JpegRows* owner;
    };

    static JpegRows& of(j_common_ptr cinfo) { return *static_cast<JpegRows*>(cinfo->client_data); }
    static std::string text(j_common_ptr cinfo) {
        char buffer[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, buffer);
        return buffer;
    }
    [[noreturn]] static void errorExit(j_common_ptr cinfo) {
        JpegRows& rows = of(cinfo);
        if (rows.failure_.empty()) rows.failure_ = text(cinfo);
        std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->jump, 1);
    }
    static void emitMessage(j_common_ptr cinfo, int level) {
        if (level >= 0) return; // trace messages
        JpegRows& rows = of(cinfo);
        const std::string message = text(cinfo);
        // What the header says is read again in full by libvips' loader; only the picture's data
        // can lose pixels.
        if (rows.phase_ == Phase::header || !losesData(message, rows.phase_ == Phase::finished)) {
            logs::encoding().debug("libjpeg: " + message);
            return;
        }
        if (rows.failure_.empty()) rows.failure_ = message;
        rows.report_->lost(message);
    }
    static void outputMessage(j_common_ptr) {}

    static void initSource(j_decompress_ptr) {}
    static boolean fillInput(j_decompress_ptr cinfo) {
        JpegRows& rows = of(reinterpret_cast<j_common_ptr>(cinfo));
        const gint64 n = vips_source_read(rows.source_.get_source(), rows.buffer_.data(), rows.buffer_.size());
        if (n > 0) {
            rows.sourceManager_.pub.next_input_byte = rows.buffer_.data();
            rows.sourceManager_.pub.bytes_in_buffer = std::size_t(n);
            return TRUE;
        }
        // The data ended (or could not be read): an end marker in its place, as libjpeg's own
        // sources do, and the warning that says so.
        static constexpr JOCTET end[] = {0xFF, JPEG_EOI};
        WARNMS(cinfo, JWRN_JPEG_EOF);
        rows.sourceManager_.pub.next_input_byte = end;
        rows.sourceManager_.pub.bytes_in_buffer = sizeof end;
        return TRUE;
    }
    static void skipInput(j_decompress_ptr cinfo, long count) {
        jpeg_source_mgr& source = *cinfo->src;
        while (count > long(source.bytes_in_buffer)) {
            count -= long(source.bytes_in_buffer);
            source.bytes_in_buffer = 0;
            (*source.fill_input_buffer)(cinfo);
        }
        if (count > 0) {
            source.next_input_byte += count;
            source.bytes_in_buffer -= std::size_t(count);
        }
    }
    static void termSource(j_decompress_ptr) {}

    bool fail() {
        vips_error("jpegload", "%s", failure_.empty() ? "the JPEG data could not be decoded" : failure_.c_str());
        return false;
    }
    // Under the lock and within setjmp: starts the decoder on the opened data.
    void start(const VipsImage* image);
    // Under the lock and within setjmp: reads the next rows into `lines_` (at most its size).
    void readRows();

    std::function<vips::VSource()> open_;
    const int shrink_;
    const int bands_;
    std::shared_ptr<DecodeReport> report_;

    std::mutex lock_;
    vips::VSource source_{nullptr};
    jpeg_decompress_struct cinfo_{};
    Errors errors_{};
    Source sourceManager_{};
    std::array<JOCTET, 64 * 1024> buffer_{};
    bool created_ = false;
    bool invert_ = false;
    Phase phase_ = Phase::header;
    JDIMENSION nextRow_ = 0;
    std::string failure_;
    // Kept here rather than on the stack, which libjpeg's errors jump across.
    std::vector<JSAMPLE> scratch_;
    std::vector<JSAMPROW> lines_;
};

void JpegRows::start(const VipsImage* image) {
    cinfo_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = &JpegRows::errorExit;
    errors_.pub.emit_message = &JpegRows::emitMessage;
    errors_.pub.output_message = &JpegRows::outputMessage;
    errors_.owner = this;
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    cinfo_.client_data = this;
    sourceManager_.owner = this;
    sourceManager_.pub.init_source = &JpegRows::initSource;
    sourceManager_.pub.fill_input_buffer = &JpegRows::fillInput;
    sourceManager_.pub.skip_input_data = &JpegRows::skipInput;
    sourceManager_.pub.resync_to_restart = jpeg_resync_to_restart;
    sourceManager_.pub.term_source = &JpegRows::termSource;
    cinfo_.src = &sourceManager_.pub;

    jpeg_read_header(&cinfo_, TRUE);
    cinfo_.scale_num = 1;
    cinfo_.scale_denom = unsigned(shrink_);
    const bool cmyk = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
    cinfo_.out_color_space = bands_ == 1 ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    // Adobe writes CMYK inverted; libvips' loader turns it back, and so does this.
    invert_ = cmyk && cinfo_.saw_Adobe_marker;
    jpeg_calc_output_dimensions(&cinfo_);
    // libvips keeps a reduced decode to whole pixels of the full size (50 × 37 of 400 × 300 at an
    // eighth, where libjpeg makes 50 × 38): the rest is read and dropped.
    const auto fits = [](JDIMENSION made, int kept) { return made >= JDIMENSION(kept) && made <= JDIMENSION(kept) + 1; };
    if (!fits(cinfo_.output_width, image->Xsize) || !fits(cinfo_.output_height, image->Ysize) ||
        cinfo_.output_components != bands_) {
        failure_ = "the JPEG data does not match its header";
        std::longjmp(errors_.jump, 1);
    }
    phase_ = Phase::rows;
    jpeg_start_decompress(&cinfo_);
}

void JpegRows::readRows() {
    std::vector<JSAMPROW>& lines = lines_;
    std::size_t done = 0;
    while (done < lines.size() && failure_.empty()) {
        const JDIMENSION read = jpeg_read_scanlines(&cinfo_, lines.data() + done, JDIMENSION(lines.size() - done));
        if (read == 0) {
            failure_ = "the JPEG data ended before its last row";
            break;
        }
        done += read;
    }
    if (invert_)
        for (std::size_t line = 0; line < done; ++line)
            for (std::size_t i = 0; i < std::size_t(cinfo_.output_width) * std::size_t(bands_); ++i)
                lines[line][i] = JSAMPLE(255 - lines[line][i]);
    nextRow_ += JDIMENSION(done);
    if (failure_.empty() && nextRow_ == cinfo_.output_height) {
        // The rest of the data, to its end marker: what a decoder that lost its place leaves
        // behind is only seen here.
        phase_ = Phase::finished;
        jpeg_finish_decompress(&cinfo_);
    }
}

bool JpegRows::fill(VipsRegion* out) {
    std::lock_guard guard(lock_);
    if (!failure_.empty()) return fail();
    const VipsRect& r = out->valid;
    const std::size_t bandsWide = std::size_t(bands_);
    if (!source_.get_source()) {
        try {
            source_ = open_();
        } catch (const std::exception& error) {
            failure_ = error.what();
            return fail();
        }
    }
    if (setjmp(errors_.jump)) return fail();
    if (!created_) start(out->im);
    if (JDIMENSION(r.top) < nextRow_) {
        failure_ = "the JPEG rows were asked for out of order";
        return fail();
    }
    const std::size_t rowBytes = std::size_t(cinfo_.output_width) * bandsWide;
    // Rows into `scratch_`, `count` of them, and dropped.
    const auto dropRows = [&](JDIMENSION count) {
        scratch_.resize(rowBytes);
        while (failure_.empty() && count-- > 0) {
            lines_.assign(1, scratch_.data());
            readRows();
        }
    };
    // Rows above the region (a crop below the top) are read and dropped.
    dropRows(JDIMENSION(r.top) - nextRow_);
    if (!failure_.empty()) return fail();
    lines_.resize(std::size_t(r.height));
    if (r.left == 0 && r.width == out->im->Xsize && cinfo_.output_width == JDIMENSION(r.width)) {
        for (int y = 0; y < r.height; ++y) lines_[std::size_t(y)] = VIPS_REGION_ADDR(out, 0, r.top + y);
        readRows();
    } else {
        scratch_.resize(rowBytes * std::size_t(r.height));
        for (int y = 0; y < r.height; ++y) lines_[std::size_t(y)] = scratch_.data() + rowBytes * std::size_t(y);
        readRows();
        for (int y = 0; y < r.height && failure_.empty(); ++y)
            std::copy_n(lines_[std::size_t(y)] + std::size_t(r.left) * bandsWide, std::size_t(r.width) * bandsWide,
                        VIPS_REGION_ADDR(out, r.left, r.top + y));
    }
    // Past the image's last row, the rows it drops, so that the data is read to its end.
    if (failure_.empty() && nextRow_ == JDIMENSION(out->im->Ysize)) dropRows(cinfo_.output_height - nextRow_);
    return failure_.empty() ? true : fail();
}

int generateRows(VipsRegion* out, void*, void* rows, void*, gboolean*) {
    return static_cast<JpegRows*>(rows)->fill(out) ? 0 : -1;
}

// The whole picture, decoded once on first use by the first thread that asks, then read from
// memory or from its temporary file.
struct WholePicture {
    std::mutex lock;
    VipsImage* rows = nullptr; // the sequential decode; owned
    VipsImage* whole = nullptr;
    bool failed = false;
    std::int64_t memoryLimit = 0;

    ~WholePicture() {
        if (whole) g_object_unref(whole);
        if (rows) g_object_unref(rows);
    }
};

void* startWhole(VipsImage*, void* data, void*) {
    auto* picture = static_cast<WholePicture*>(data);
    std::lock_guard guard(picture->lock);
    if (!picture->whole && !picture->failed) {
        const std::int64_t bytes = std::int64_t(VIPS_IMAGE_SIZEOF_LINE(picture->rows)) * picture->rows->Ysize;
        VipsImage* whole = bytes <= picture->memoryLimit ? vips_image_new_memory() : vips_image_new_temp_file("%s.v");
        if (!whole || vips_image_write(picture->rows, whole)) {
            if (whole) g_object_unref(whole);
            picture->failed = true;
        } else {
            picture->whole = whole;
        }
    }
    if (picture->failed) {
        vips_error("jpegload", "%s", "the JPEG data could not be decoded");
        return nullptr;
    }
    return vips_region_new(picture->whole);
}

int generateWhole(VipsRegion* out, void* sequence, void*, void*, gboolean*) {
    auto* from = static_cast<VipsRegion*>(sequence);
    const VipsRect& r = out->valid;
    return vips_region_prepare(from, &r) || vips_region_region(out, from, &r, r.left, r.top) ? -1 : 0;
}

int stopWhole(void* sequence, void*, void*) {
    if (sequence) g_object_unref(static_cast<VipsRegion*>(sequence));
    return 0;
}

// A new image with `header`'s fields, whose pixels `generate` makes; `state` is deleted with it.
template <class State>
VipsImage* madeImage(VipsImage* header, VipsDemandStyle style, VipsStartFn start, VipsGenerateFn generate,
                     VipsStopFn stop, State* state) {
    VipsImage* out = vips_image_new();
    g_signal_connect(out, "close", G_CALLBACK(+[](VipsImage*, gpointer data) { delete static_cast<State*>(data); }),
                     state);
    if (vips_image_pipelinev(out, style, header, nullptr) || vips_image_generate(out, start, generate, stop, state, nullptr)) {
        g_object_unref(out);
        throw vips::VError();
    }
    return out;
}

} // namespace

vips::VImage decodedJpeg(std::function<vips::VSource()> open, const vips::VImage& header, int shrink, bool sequential,
                         std::int64_t memoryLimit, std::shared_ptr<DecodeReport> report) {
    auto* rows = new JpegRows(std::move(open), shrink, header.bands(), std::move(report));
    VipsImage* decoded = madeImage(header.get_image(), VIPS_DEMAND_STYLE_FATSTRIP, nullptr, generateRows, nullptr, rows);
    VipsImage* ordered = nullptr;
    const int failed = vips_sequential(decoded, &ordered, "tile_height", 16, nullptr);
    g_object_unref(decoded);
    if (failed) throw vips::VError();
    if (sequential) return vips::VImage(ordered);

    auto* picture = new WholePicture;
    picture->rows = ordered;
    picture->memoryLimit = memoryLimit;
    return vips::VImage(madeImage(ordered, VIPS_DEMAND_STYLE_ANY, startWhole, generateWhole, stopWhole, picture));
}

} // namespace pluff::work
