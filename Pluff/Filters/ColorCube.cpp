#include "Pluff/Filters/ColorCube.h"

#include "Pluff/Filters/RegionLoop.h"
#include "Pluff/Runtime/JsonBytes.h"

#include "PluffCore/Base/Error.h"


#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace pluff {

// Errors -------------------------------------------------------------------------------------------

namespace CubeFileError {

void raiseUnsupportedSize(std::int64_t size) {
    throw Error(unsupportedSize, "A table size of " + std::to_string(size) + " isn’t supported.");
}

void raiseBadLine(std::int64_t number, std::string_view text) {
    throw Error(badLine, "Line " + std::to_string(number) + " isn’t three numbers: “" + std::string(text) + "”");
}

void raiseWrongCount(std::int64_t expected, std::int64_t found) {
    throw Error(wrongCount, "The table should have " + std::to_string(expected) + " entries but has " +
                                std::to_string(found) + ".");
}

void raise(const char* kind) {
    std::string_view k(kind);
    if (k == notText) throw Error(kind, "The file isn’t a text .cube file.");
    if (k == noSize) throw Error(kind, "The file has no LUT_3D_SIZE or LUT_1D_SIZE line.");
    if (k == bothSizes) throw Error(kind, "Files with both a 1D and a 3D table aren’t supported.");
    throw Error(badDomain, "DOMAIN_MAX must be greater than DOMAIN_MIN.");
}

} // namespace CubeFileError

// The table ----------------------------------------------------------------------------------------

struct ColorCube::Storage {
    std::int64_t size = 0;
    std::vector<float> values;
    bool isIdentity = false;
};

namespace {

constexpr float identityTolerance = 0.00001f;
// Sizes the constructor accepts at all; readers keep far below it.
constexpr std::int64_t largestSize = 1024;

std::size_t valueCount(std::int64_t size) { return std::size_t(3 * size * size * size); }

// The input level of grid index i: i × (1 / (size − 1)), the step in single precision.
float gridStep(std::int64_t size) { return 1.0f / float(size - 1); }

bool computeIsIdentity(std::int64_t size, const std::vector<float>& values) {
    if (size > ColorCube::maxRenderedSize) return false;
    const float step = gridStep(size);
    std::size_t k = 0;
    for (std::int64_t b = 0; b < size; ++b)
        for (std::int64_t g = 0; g < size; ++g)
            for (std::int64_t r = 0; r < size; ++r, k += 3) {
                if (!(std::abs(values[k] - float(r) * step) < identityTolerance) ||
                    !(std::abs(values[k + 1] - float(g) * step) < identityTolerance) ||
                    !(std::abs(values[k + 2] - float(b) * step) < identityTolerance))
                    return false;
            }
    return true;
}

// One axis of a lookup: the cell index (0…size − 2) and the unclamped fraction within it. The
// index is chosen in floating point first, so huge or NaN coordinates never reach an integer
// conversion.
inline void cellOf(float t, std::int64_t size, std::int64_t& index, float& fraction) {
    const float p = t * float(size - 1);
    const float cell = std::floor(p);
    const float last = float(size - 2);
    index = cell >= last ? size - 2 : (cell >= 0 ? std::int64_t(cell) : 0);
    fraction = p - float(index);
}

} // namespace

ColorCube::ColorCube() {
    static const ColorCube shared = identity(2);
    storage_ = shared.storage_;
}

ColorCube::ColorCube(std::int64_t size, std::vector<float> values) {
    if (size < 2 || size > largestSize || values.size() != valueCount(size)) {
        std::fprintf(stderr, "ColorCube: %zu values for a size of %lld\n", values.size(), (long long)size);
        std::abort();
    }
    auto storage = std::make_shared<Storage>();
    storage->size = size;
    storage->isIdentity = computeIsIdentity(size, values);
    storage->values = std::move(values);
    storage_ = std::move(storage);
}

ColorCube ColorCube::identity(std::int64_t size) {
    return sampled(size, [](float r, float g, float b) { return std::array<float, 3>{r, g, b}; });
}

std::int64_t ColorCube::size() const { return storage_->size; }
const std::vector<float>& ColorCube::values() const { return storage_->values; }
bool ColorCube::isIdentity() const { return storage_->isIdentity; }

bool ColorCube::operator==(const ColorCube& other) const {
    return storage_ == other.storage_ || (size() == other.size() && values() == other.values());
}

std::size_t ColorCube::hashValue() const {
    const auto& v = values();
    auto mix = [](std::size_t seed, std::uint64_t value) {
        return seed ^ (std::hash<std::uint64_t>{}(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
    };
    std::size_t h = mix(0, std::uint64_t(size()));
    h = mix(h, v.size());
    const std::size_t n = std::min<std::size_t>(v.size(), 64);
    for (std::size_t i = 0; i < n; ++i) {
        const float f = v[i] == 0 ? 0.0f : v[i]; // −0 equals 0, so both hash alike
        h = mix(h, std::bit_cast<std::uint32_t>(f));
    }
    return h;
}

namespace {

// Trilinear lookup in a table of n points per side: along red first, then green, then blue.
inline std::array<float, 3> trilinear(const float* v, std::int64_t n, float tr, float tg, float tb) {
    std::int64_t ir, ig, ib;
    float fr, fg, fb;
    cellOf(tr, n, ir, fr);
    cellOf(tg, n, ig, fg);
    cellOf(tb, n, ib, fb);
    const std::int64_t rowStride = 3 * n, planeStride = 3 * n * n;
    const float* c000 = v + ib * planeStride + ig * rowStride + ir * 3;
    const float* c010 = c000 + rowStride;
    const float* c001 = c000 + planeStride;
    const float* c011 = c001 + rowStride;
    std::array<float, 3> out;
    for (int c = 0; c < 3; ++c) {
        const float x00 = c000[c] + fr * (c000[c + 3] - c000[c]);
        const float x10 = c010[c] + fr * (c010[c + 3] - c010[c]);
        const float x01 = c001[c] + fr * (c001[c + 3] - c001[c]);
        const float x11 = c011[c] + fr * (c011[c + 3] - c011[c]);
        const float y0 = x00 + fg * (x10 - x00);
        const float y1 = x01 + fg * (x11 - x01);
        out[std::size_t(c)] = y0 + fb * (y1 - y0);
    }
    return out;
}

} // namespace

std::array<float, 3> ColorCube::lookup(float red, float green, float blue) const {
    return trilinear(values().data(), size(), red, green, blue);
}

ColorCube ColorCube::resampled(std::int64_t count) const {
    if (count == size()) return *this;
    return sampled(count, [this](float r, float g, float b) { return lookup(r, g, b); });
}

// The stored form ----------------------------------------------------------------------------------

namespace {

constexpr float quantisationFloor = 0.000001f;
constexpr int compressionLevel = 9;

std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& raw) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(compressionLevel);
    if (!compressor) return raw;
    std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(compressor, raw.size()));
    const std::size_t written = libdeflate_deflate_compress(compressor, raw.data(), raw.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    if (written == 0) return raw;
    out.resize(written);
    return out;
}

// The payload of stored data: inflated when it is a raw DEFLATE stream that fits `expected`
// bytes, the bytes as they stand when they do not inflate. Inflating never writes more than
// `expected` plus one entry, so a few stored bytes cannot grow into gigabytes; a longer stream
// comes back as `expected` plus one entry, which the caller reports as a wrong count.
std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& data, std::size_t expected) {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor) return data;
    std::vector<std::uint8_t> out(expected + 6);
    std::size_t actual = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress(decompressor, data.data(), data.size(), out.data(), out.size(), &actual);
    libdeflate_free_decompressor(decompressor);
    if (result == LIBDEFLATE_SUCCESS) out.resize(actual);
    else if (result != LIBDEFLATE_INSUFFICIENT_SPACE) return data;
    return out;
}

} // namespace

ColorCube::Encoded ColorCube::encoded() const {
    const auto& v = values();
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    for (float x : v) {
        if (x < minimum) minimum = x;
        if (x > maximum) maximum = x;
    }
    if (minimum > maximum) minimum = 0, maximum = 1; // no comparable value at all
    if (maximum <= minimum + quantisationFloor) maximum = minimum + quantisationFloor;
    const float scale = 65535.0f / (maximum - minimum);

    std::vector<std::uint8_t> raw;
    raw.reserve(v.size() * 2);
    for (float x : v) {
        const float q = (x - minimum) * scale;
        // A NaN (no range left in single precision, or a NaN value) stores 0 like q ≤ 0.
        const std::uint16_t n = q > 0 ? std::uint16_t(std::round(std::min(q, 65535.0f))) : 0;
        raw.push_back(std::uint8_t(n & 0xff));
        raw.push_back(std::uint8_t(n >> 8));
    }
    return {size(), minimum, maximum, deflated(raw)};
}

ColorCube::ColorCube(const Encoded& encoded) {
    const std::int64_t size = encoded.size;
    if (size < 2 || size > maxRenderedSize) CubeFileError::raiseUnsupportedSize(size);
    const std::size_t count = valueCount(size);
    const std::vector<std::uint8_t> payload = inflated(encoded.data, count * 2);
    if (payload.size() != count * 2)
        CubeFileError::raiseWrongCount(size * size * size, std::int64_t(payload.size() / 6));
    const float step = (encoded.maximum - encoded.minimum) / 65535.0f;
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto q = std::uint16_t(payload[2 * i] | (payload[2 * i + 1] << 8));
        values[i] = float(q) * step + encoded.minimum;
    }
    *this = ColorCube(size, std::move(values));
}

namespace {

// A single-precision number written as its shortest decimal text, so a stored bound reads the
// same as other writers' ("0.1", not 0.10000000149011612).
double shortestDecimal(float value) {
    char text[64];
    auto [end, ec] = std::to_chars(std::begin(text), std::end(text), value);
    if (ec != std::errc()) return value;
    double d = 0;
    std::from_chars(text, end, d);
    return float(d) == value ? d : double(value);
}

float readFloat(const Json& j, const char* key) {
    const double d = readRequired<double>(j, key);
    if (!(std::abs(d) <= double(std::numeric_limits<float>::max())))
        throwDecoding(key, "the number does not fit a single-precision float");
    return float(d);
}

std::int64_t readSize(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) throwDecoding(key, "missing key");
    return checkedInteger<std::int64_t>(*it, key);
}

} // namespace

void to_json(Json& j, const ColorCube::Encoded& encoded) {
    j = Json::object();
    j["size"] = encoded.size;
    j["minimum"] = shortestDecimal(float(finite(encoded.minimum, "minimum")));
    j["maximum"] = shortestDecimal(float(finite(encoded.maximum, "maximum")));
    j["data"] = base64Text(encoded.data);
}

void from_json(const Json& j, ColorCube::Encoded& encoded) {
    requireObject(j, "cube");
    ColorCube::Encoded e;
    e.size = readSize(j, "size");
    e.minimum = readFloat(j, "minimum");
    e.maximum = readFloat(j, "maximum");
    const auto text = readRequired<std::string>(j, "data");
    // Strict: the standard alphabet with its padding, no line breaks or other characters.
    if (text.size() % 4 != 0) throwDecoding("data", "not Base64 text");
    e.data = bytesFromBase64(text, "data");
    encoded = std::move(e);
}

// Rendering ----------------------------------------------------------------------------------------

namespace {

// The sRGB curves (FilterImage.h) tabulated on 0…1 for the per-pixel step, read with linear
// interpolation: within 4e-6 of the exact curve there (the worst at the curve's knee), a quarter
// of a 16-bit step. Values beyond ±1 and NaN go through the exact curve; negative ones mirror.
class TransferTable {
public:
    explicit TransferTable(double (*curve)(double)) : curve_(curve), values_(segments + 1) {
        for (int i = 0; i <= segments; ++i) values_[std::size_t(i)] = float(curve(double(i) / segments));
    }
    float operator()(float x) const {
        const float a = std::abs(x);
        if (!(a < 1.0f)) return narrowed(curve_(double(x)));
        const float p = a * float(segments);
        const int i = int(p);
        const float f = p - float(i);
        const float v = values_[std::size_t(i)] + f * (values_[std::size_t(i) + 1] - values_[std::size_t(i)]);
        return std::copysign(v, x);
    }

private:
    static constexpr int segments = 16384;
    // Beyond single precision an infinity, not an undefined conversion.
    static float narrowed(double v) {
        constexpr double most = std::numeric_limits<float>::max();
        return v > most ? std::numeric_limits<float>::infinity() : v < -most ? -std::numeric_limits<float>::infinity() : float(v);
    }
    double (*curve_)(double);
    std::vector<float> values_;
};

const TransferTable& toSRGB() {
    static const TransferTable table(static_cast<double (*)(double)>(encodedSRGB));
    return table;
}

const TransferTable& toLinear() {
    static const TransferTable table(static_cast<double (*)(double)>(linearFromSRGB));
    return table;
}

} // namespace

FilterImage ColorCube::apply(const FilterImage& image) const {
    if (isIdentity() || size() > maxRenderedSize || image.isEmpty() || image.vips().bands() != 4) return image;
    return guardedFilter(image, [&] {
        // The loop holds its own handle on the table for as long as the image it made.
        const ColorCube cube = *this;
        const TransferTable& encode = toSRGB();
        const TransferTable& decode = toLinear();
        RegionLoop loop{
            [](const VipsRect& output) { return output; },
            [cube, &encode, &decode](VipsRegion* in, VipsRegion* out) {
                const float* values = cube.values().data();
                const std::int64_t size = cube.size();
                const VipsRect& rect = out->valid;
                for (int y = rect.top; y < rect.top + rect.height; ++y) {
                    const float* p = regionPixel(in, rect.left, y);
                    float* q = regionPixelForWriting(out, rect.left, y);
                    for (int x = 0; x < rect.width; ++x, p += 4, q += 4) {
                        const auto mapped = trilinear(values, size, encode(p[0]), encode(p[1]), encode(p[2]));
                        q[0] = decode(mapped[0]);
                        q[1] = decode(mapped[1]);
                        q[2] = decode(mapped[2]);
                        q[3] = p[3];
                    }
                }
            }};
        return FilterImage(regionLoop(image.vips(), 4, std::move(loop)));
    });
}

} // namespace pluff
