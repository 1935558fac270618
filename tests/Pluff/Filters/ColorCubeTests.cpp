/*
 * Pins down how a three-dimensional colour table is compared, sampled, resized and stored. The
 * values form one flat list, three floats per entry with red varying fastest, so a table of size n
 * holds 3·n³ of them. The stored form scales those floats between a minimum and a maximum to
 * 16-bit integers, low byte first, and deflates them. The helpers build tables with known contents
 * and pack or unpack raw deflate data, so that tests can check the stored bytes without going
 * through the class's own decoder.
 */
#include "Pluff/Filters/ColorCube.h"

#include <gtest/gtest.h>

#include <libdeflate.h>

#include <cmath>
#include <limits>

using namespace pluff;

namespace {

// A cube that is no identity: out = (r², g·b, 1 − r) at every grid level.
ColorCube curvedCube(std::int64_t size) {
    std::vector<float> values;
    // Needs a size of at least 2, or this divides by zero. With size 3 the step is 0.5, and the
    // entry at r 1, g 2, b 1 is number 1 + 3·(2 + 3·1) = 16 and holds (0.25, 0.5, 0.5).
    const float step = 1.0f / float(size - 1);
    for (std::int64_t b = 0; b < size; ++b)
        for (std::int64_t g = 0; g < size; ++g)
            for (std::int64_t r = 0; r < size; ++r) {
                const float x = float(r) * step, y = float(g) * step, z = float(b) * step;
                values.insert(values.end(), {x * x, y * z, 1 - x});
            }
    return ColorCube(size, std::move(values));
}

// Shifts all channels by the same amount, so the distance of each value from the identity is
// known.
ColorCube offsetIdentity(std::int64_t size, float offset) {
    std::vector<float> values = ColorCube::identity(size).values();
    for (float& v : values) v += offset;
    return ColorCube(size, std::move(values));
}

std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& raw) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    // Sized for the worst case first, then cut to the length the compressor reports.
    std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(c, raw.size()));
    out.resize(libdeflate_deflate_compress(c, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

std::vector<std::uint8_t> inflate(const std::vector<std::uint8_t>& data, std::size_t length) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<std::uint8_t> out(length);
    // With a null pointer for the actual length, libdeflate succeeds only if the data fills
    // exactly the given length, so this also checks the size of the stored table.
    EXPECT_EQ(libdeflate_deflate_decompress(d, data.data(), data.size(), out.data(), length, nullptr), LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(d);
    return out;
}

void expectError(const std::function<void()>& body, const char* kind, const std::string& message) {
    try {
        body();
        // A body that returns normally must fail the test too, otherwise a missing check would go
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), kind);
        EXPECT_EQ(e.message(), message);
    }
}

TEST(ColorCube, IdentityOfTwoHoldsTheCornersRedFastest) {
    const ColorCube cube = ColorCube::identity(2);
    // In threes: black, red, green, yellow, blue, magenta, cyan, white.
    EXPECT_EQ(cube.values(), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(cube.isIdentity());
    EXPECT_EQ(ColorCube(), cube);
    // Default cubes share one table, which is more than having equal values.
    EXPECT_TRUE(ColorCube().isSameObject(ColorCube()));
}

TEST(ColorCube, IdentityTolerance) {
    // The two offsets lie on either side of the tolerance: 0.000005 still counts as the identity
    // and 0.00002 does not.
    EXPECT_TRUE(offsetIdentity(17, 0.000005f).isIdentity());
    EXPECT_FALSE(offsetIdentity(17, 0.00002f).isIdentity());
    EXPECT_FALSE(curvedCube(5).isIdentity());
    // Tables too large to render are never identities.
    EXPECT_TRUE(ColorCube::identity(128).isIdentity());
    EXPECT_FALSE(ColorCube::identity(129).isIdentity());
}

TEST(ColorCube, EqualityByValuesAndACheapHash) {
    const ColorCube a = curvedCube(9), b = curvedCube(9);
    // Built separately, so the equality that follows has to come from the values and not from
    // shared storage.
    EXPECT_FALSE(a.isSameObject(b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ColorCube>{}(a), std::hash<ColorCube>{}(b));
    EXPECT_NE(a, curvedCube(8));

    // A change beyond the first 64 values makes the cubes unequal but leaves the hash alone.
    std::vector<float> values = a.values();
    // The last of 3·9³ = 2187 values, far past the part that is hashed. Unequal cubes may share a
    // hash, since a hash container still compares them with ==.
    values.back() += 0.5f;
    const ColorCube changed(9, values);
    EXPECT_NE(a, changed);
    EXPECT_EQ(std::hash<ColorCube>{}(a), std::hash<ColorCube>{}(changed));
}

TEST(ColorCube, LookupIsTrilinearAndExtrapolates) {
    const ColorCube identity = ColorCube::identity(5);
    // The last three inputs lie outside 0 to 1. The identity is linear, so continuing its outer
    // cells must give the input back there as well.
    for (float t : {0.0f, 0.1f, 0.5f, 0.77f, 1.0f, 1.5f, -0.25f, 3.0f}) {
        const auto out = identity.lookup(t, t * 0.5f, 1 - t);
        EXPECT_NEAR(out[0], t, 1e-6) << t;
        EXPECT_NEAR(out[1], t * 0.5f, 1e-6) << t;
        EXPECT_NEAR(out[2], 1 - t, 1e-6) << t;
    }
    const ColorCube curved = curvedCube(3); // grid 0, 0.5, 1: r² is 0, 0.25, 1
    // 0.75 is halfway between the grid levels 0.5 and 1, so the result is (0.25 + 1) / 2 = 0.625
    // and not the true square, 0.5625.
    EXPECT_NEAR(curved.lookup(0.75f, 0, 0)[0], 0.625f, 1e-6);
    // The last cell rises by 0.75 over 0.5, a slope of 1.5, so 0.5 past the end gives 1 + 0.5·1.5
    // = 1.75.
    EXPECT_NEAR(curved.lookup(1.5f, 0, 0)[0], 1.75f, 1e-6); // the outer cell's slope continues

    // regression: coordinates far out or NaN never become out-of-range indices.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Blue comes out as 1 − r in this cube, so a NaN in red has to reach it.
    EXPECT_TRUE(std::isnan(curved.lookup(nan, 0, 0)[2]));
    EXPECT_FLOAT_EQ(identity.lookup(1e30f, -1e30f, 0)[0], 1e30f);
    EXPECT_FLOAT_EQ(identity.lookup(1e30f, -1e30f, 0)[1], -1e30f);
}

TEST(ColorCube, Resampling) {
    const ColorCube cube = curvedCube(9);
    // Resampling to the present size hands back the same table and makes no copy.
    EXPECT_TRUE(cube.resampled(9).isSameObject(cube));
    const ColorCube up = ColorCube::identity(2).resampled(17);
    EXPECT_EQ(up.size(), 17);
    EXPECT_TRUE(up.isIdentity());
    const ColorCube down = cube.resampled(5);
    ASSERT_EQ(down.size(), 5);
    // Grid levels shared by both sizes keep their values.
    for (int i = 0; i < 5; ++i) {
        // Five levels lie 0.25 apart and nine lie 0.125 apart, so these are every second level of
        // the larger cube and no interpolation error comes in.
        const float t = float(i) * 0.25f;
        EXPECT_NEAR(down.lookup(t, t, t)[0], cube.lookup(t, t, t)[0], 1e-6);
        EXPECT_NEAR(down.lookup(t, t, t)[1], cube.lookup(t, t, t)[1], 1e-6);
    }
}

TEST(ColorCube, EncodedRoundTripWithinHalfAStep) {
    const ColorCube cube = offsetIdentity(33, -0.3f).resampled(33);
    std::vector<float> values = cube.values();
    values[7] = 1.9f; // a value above 1 widens the range
    const ColorCube source(33, values);
    const ColorCube::Encoded encoded = source.encoded();
    EXPECT_EQ(encoded.size, 33);
    // The bounds follow the values: the shifted identity runs from −0.3 to 0.7, and the single 1.9
    // raises the upper one.
    EXPECT_FLOAT_EQ(encoded.minimum, -0.3f);
    EXPECT_FLOAT_EQ(encoded.maximum, 1.9f);
    // Uncompressed, an entry takes six bytes: three integers of two bytes.
    EXPECT_LT(encoded.data.size(), std::size_t(6 * 33 * 33 * 33)); // compressed
    const ColorCube decoded(encoded);
    // Rounding to the nearest integer is off by at most half a step. Here a step is 2.2 / 65535,
    // about 0.0000336, and the extra one percent leaves room for single-precision rounding.
    const float halfStep = (encoded.maximum - encoded.minimum) / 65535.0f / 2;
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_NEAR(decoded.values()[i], values[i], halfStep * 1.01f) << i;

    // The text form must lose nothing: both bounds and the bytes have to come back exactly equal.
    const ColorCube::Encoded viaJson = parseJson(dumpJson(Json(encoded))).get<ColorCube::Encoded>();
    EXPECT_EQ(viaJson, encoded);
}

TEST(ColorCube, QuantisesHalvesAwayFromZero) {
    std::vector<float> values(24, 0);
    values[1] = 65535; // range 0…65535: each integer is the value itself
    // 2.5 and 0.5 tell the rounding rules apart: away from zero gives 3 and 1, while halves to
    // even would give 2 and 0. 3.49 shows that values below a half still go down.
    values[2] = 2.5f;
    values[3] = 0.5f;
    values[4] = 3.49f;
    const ColorCube::Encoded encoded = ColorCube(2, values).encoded();
    // 24 values of two bytes each.
    const auto raw = inflate(encoded.data, 48);
    auto at = [&](int i) { return raw[std::size_t(2 * i)] | (raw[std::size_t(2 * i + 1)] << 8); };
    EXPECT_EQ(at(0), 0);
    EXPECT_EQ(at(1), 65535);
    EXPECT_EQ(at(2), 3);
    EXPECT_EQ(at(3), 1);
    EXPECT_EQ(at(4), 3);
}

TEST(ColorCube, AllEqualValuesEncodeAndDecode) {
    for (float v : {0.25f, 16.0f, -1000.0f}) {
        // regression: at 16 and beyond the 0.000001 floor vanishes in single precision, and the
        // zero range gave NaN integers.
        const ColorCube cube(3, std::vector<float>(81, v));
        const ColorCube::Encoded encoded = cube.encoded();
        EXPECT_EQ(encoded.minimum, v);
        // The floor keeps the range above zero for small values such as 0.25. At −1000
        // neighbouring floats are about 0.00006 apart, so the sum is −1000 again and the range is
        // zero, which encoding has to cope with.
        EXPECT_EQ(encoded.maximum, v + 0.000001f);
        // All 81 values equal the minimum, so all the integers are 0, and decoding then gives the
        // minimum back exactly.
        for (std::uint8_t byte : inflate(encoded.data, 162)) ASSERT_EQ(byte, 0);
        EXPECT_EQ(ColorCube(encoded), cube);
    }
}

TEST(ColorCube, StoredSizesOutsideTwoTo128AreUnsupported) {
    // Five billion does not fit in 32 bits, so the size has to stay 64 bits wide as far as the
    // message.
    for (std::int64_t size : {std::int64_t(1), std::int64_t(129), std::int64_t(0), std::int64_t(-3), std::int64_t(5000000000)}) {
        ColorCube::Encoded e{size, 0, 1, {}};
        // The data is empty as well, yet the size is what gets reported, so it is checked first.
        // The braces matter: ColorCube(e); as a statement would declare a new cube called e.
        expectError([&] { ColorCube{e}; }, CubeFileError::unsupportedSize,
                    "A table size of " + std::to_string(size) + " isn’t supported.");
    }
}

TEST(ColorCube, StoredDataOfTheWrongLength) {
    // Inflates to 47 bytes where 48 are due: 7 entries of 8.
    ColorCube::Encoded shortData{2, 0, 1, deflate(std::vector<std::uint8_t>(47, 1))};
    // An entry takes 6 bytes, so 47 bytes hold 7 whole ones and a rest that is not counted.
    expectError([&] { ColorCube{shortData}; }, CubeFileError::wrongCount, "The table should have 8 entries but has 7.");

    // regression: a few stored bytes inflated without bound. A stream of 10 MB of zeros is read
    // no further than one entry past the table.
    ColorCube::Encoded bomb{2, 0, 1, deflate(std::vector<std::uint8_t>(10'000'000, 0))};
    // Confirms the premise: little stored data that inflates to far more than the 48 bytes due.
    ASSERT_LT(bomb.data.size(), 20'000u);
    // 9 is where reading stops, not the true count, which would be over 1.6 million.
    expectError([&] { ColorCube{bomb}; }, CubeFileError::wrongCount, "The table should have 8 entries but has 9.");

    // Uncompressed data of the right length that does not inflate is taken as it stands.
    std::vector<std::uint8_t> raw(48, 0xff);
    // A first byte of 0xff selects a block type that deflate reserves, so inflating must fail.
    // Read as integers, the bytes are all 65535, the top of the range, which gives the maximum of
    // 2.
    const ColorCube stored(ColorCube::Encoded{2, 0, 2, raw});
    for (float v : stored.values()) EXPECT_EQ(v, 2.0f);

    ColorCube::Encoded empty{2, 0, 1, {}};
    expectError([&] { ColorCube{empty}; }, CubeFileError::wrongCount, "The table should have 8 entries but has 0.");
}

TEST(ColorCube, StoredJsonForm) {
    const ColorCube::Encoded e = ColorCube::identity(2).encoded();
    const Json j = e;
    // 37 characters end just before the data field, whose text depends on the compressor.
    EXPECT_EQ(dumpJson(j).substr(0, 37), R"({"size":2,"minimum":0.0,"maximum":1.0)");
    // Bounds are written as the shortest text of their single-precision value.
    EXPECT_EQ(dumpJson(Json(ColorCube::Encoded{2, 0.1f, 0.3f, {}})), R"({"size":2,"minimum":0.1,"maximum":0.3,"data":""})");

    struct Case {
        const char* json;
        bool reads;
    };
    // Reading checks the form only: three bytes are accepted for a table of size 2, as the length
    // matters first when a cube is built from them. 1e39 is a valid double but exceeds the largest
    // float, about 3.4e38, so it is refused.
    for (const Case& c : {
             Case{R"({"size":2,"minimum":0,"maximum":1,"data":"QUJD"})", true},
             Case{R"({"size":2,"minimum":0,"maximum":1,"data":"QUI="})", true},
             Case{R"({"size":2,"minimum":0,"maximum":1,"data":"QUI"})", false},      // padding missing
             Case{R"({"size":2,"minimum":0,"maximum":1,"data":"QU\nJD"})", false},   // line break
             Case{R"({"size":2,"minimum":0,"maximum":1,"data":"QU-_"})", false},     // URL alphabet
             Case{R"({"size":2,"minimum":0,"maximum":1})", false},
             Case{R"({"size":2,"minimum":0,"data":""})", false},
             Case{R"({"size":2.5,"minimum":0,"maximum":1,"data":""})", false},
             Case{R"({"size":"2","minimum":0,"maximum":1,"data":""})", false},
             Case{R"({"size":2,"minimum":1e39,"maximum":1,"data":""})", false},
             Case{R"({"size":2,"minimum":0,"maximum":1,"data":5})", false},
         }) {
        if (c.reads) EXPECT_NO_THROW(parseJson(c.json).get<ColorCube::Encoded>()) << c.json;
        else EXPECT_THROW(parseJson(c.json).get<ColorCube::Encoded>(), Error) << c.json;
    }
    // One padding sign means that the last group carries two bytes, not three.
    EXPECT_EQ(parseJson(R"({"size":2,"minimum":0,"maximum":1,"data":"QUI="})").get<ColorCube::Encoded>().data,
              (std::vector<std::uint8_t>{'A', 'B'}));
}

TEST(ColorCube, StoredIdentityBytes) {
    // Every other writer stores the identity of two as the corner integers 0 and 65535.
    const auto raw = inflate(ColorCube::identity(2).encoded().data, 48);
    const std::vector<float> corners = ColorCube::identity(2).values();
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const int q = raw[2 * i] | (raw[2 * i + 1] << 8);
        // The corners are exactly 0 or 1, so comparing floats with == is sound here. With bounds 0
        // and 1 they land on the two ends of the integer range.
        EXPECT_EQ(q, corners[i] == 1 ? 65535 : 0) << i;
    }
}

TEST(ColorCube, ErrorMessages) {
    // This message carries the line's number and text, so it has a function of its own; the kinds
    // after it have fixed texts chosen by the kind alone.
    expectError([] { CubeFileError::raiseBadLine(5, "0 1"); }, CubeFileError::badLine, "Line 5 isn’t three numbers: “0 1”");
    expectError([] { CubeFileError::raise(CubeFileError::notText); }, CubeFileError::notText,
                "The file isn’t a text .cube file.");
    expectError([] { CubeFileError::raise(CubeFileError::noSize); }, CubeFileError::noSize,
                "The file has no LUT_3D_SIZE or LUT_1D_SIZE line.");
    expectError([] { CubeFileError::raise(CubeFileError::bothSizes); }, CubeFileError::bothSizes,
                "Files with both a 1D and a 3D table aren’t supported.");
    expectError([] { CubeFileError::raise(CubeFileError::badDomain); }, CubeFileError::badDomain,
                "DOMAIN_MAX must be greater than DOMAIN_MIN.");
}

} // namespace
