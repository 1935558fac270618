/*
 * Checks how JSON text is read, refused and written, and how objects behave at different sizes.
 * Keys can be read in three ways: a required read throws when the key is missing or unsuitable, an
 * optional read keeps the default only for a missing key, and a lenient read keeps it on any
 * failure. Further tests cover nesting depth, the wording of errors and long arrays. The object
 * tests build their keys with keyName() and expect members in the order they were added.
 */
#include "PluffCore/Base/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

using namespace pluff;

TEST(Json, OptionalKeysKeepDefaultsAndRejectWrongTypes) {
    Json j = parseJson(R"({"a": 3, "b": "text"})");
    int a = 1, missing = 7, b = 0;
    readOptional(j, "a", a);
    readOptional(j, "missing", missing);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(missing, 7);
    EXPECT_THROW(readOptional(j, "b", b), Error);
    // EXPECT_THROW does not hand over the exception, so the call is repeated to look at its kind.
    try {
        readOptional(j, "b", b);
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "decodingFailed");
    }
}

TEST(Json, LenientKeysFallBackOnAnyFailure) {
    Json j = parseJson(R"({"b": "text"})");
    int b = 5;
    readLenient(j, "b", b);
    EXPECT_EQ(b, 5);
    // An array has no keys at all; the lenient read treats that like any other failure and leaves
    // b alone.
    readLenient(Json::array(), "b", b);
    EXPECT_EQ(b, 5);
}

TEST(Json, NonFiniteNumbersAreNeverWritten) {
    EXPECT_THROW(finite(std::nan(""), "x"), Error);
    EXPECT_THROW(finite(INFINITY, "x"), Error);
    EXPECT_EQ(finite(2.5, "x"), 2.5);
}

TEST(Json, BadTextIsADecodingError) {
    EXPECT_THROW(parseJson("{"), Error);
    // The text itself is fine here; the error comes from the missing key.
    EXPECT_THROW(readRequired<int>(parseJson("{}"), "a"), Error);
}

// regression: deeply nested text exhausted the stack when it was read and taken apart.
TEST(Json, NestingDeeperThanTheLimitIsADecodingError) {
    // nested(2, '[', ']') gives "[[]]", so the innermost empty array counts as a level of its own.
    // The limit is inclusive: exactly maximumJsonDepth levels are read, one more is refused.
    auto nested = [](int depth, char open, char close) {
        return std::string(std::size_t(depth), open) + std::string(std::size_t(depth), close);
    };
    EXPECT_NO_THROW(parseJson(nested(maximumJsonDepth, '[', ']')));
    EXPECT_THROW(parseJson(nested(maximumJsonDepth + 1, '[', ']')), Error);
    EXPECT_THROW(parseJson(nested(1000000, '[', ']')), Error);
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
    objects += "1" + std::string(100000, '}');
    EXPECT_THROW(parseJson(objects), Error);
    EXPECT_THROW(parseJson(std::string(1000000, '[')), Error) << "unfinished as well";
}

// regression: refused text was described in the JSON library's words ("[json.exception.parse_error.101]
// parse error at line 1, column 9: syntax error …"); it says in words what is wrong, and where.
TEST(Json, RefusedTextSaysWhatIsWrongInWords) {
    struct Case { const char* text; const char* says; };
    // Lines and columns count from 1. In the first text the second line is {"b" with 4 characters,
    // so the end is at column 5; in "[1, 2] x" the x is the eighth character.
    for (const Case c : {Case{"[{\"a\":1},\n{\"b\"", "it ends too soon, at line 2, column 5; it may have been cut short"},
                         Case{"[1, 2] x", "it isn’t JSON from line 1, column 8 on"},
                         Case{"{\n  \"a\": ]}", "it isn’t JSON from line 2, column 8 on"},
                         Case{"  \n", "it is empty"}}) {
        try {
            parseJson(c.text);
            // Without this, text that was accepted by mistake would skip the checks in the handler
            // and the case would pass.
            ADD_FAILURE() << c.text;
        } catch (const Error& error) {
            EXPECT_NE(error.message().find(c.says), std::string::npos) << error.message();
            EXPECT_EQ(error.message().find("json.exception"), std::string::npos) << error.message();
        }
    }
    try {
        // A value of the wrong type fails in the conversion and not in the parser, so this path
        // needs its own check that the library's wording stays hidden.
        readRequired<int>(parseJson(R"({"a":"x"})"), "a");
        ADD_FAILURE();
    } catch (const Error& error) {
        EXPECT_EQ(error.message().find("json.exception"), std::string::npos) << error.message();
    }
}

// regression: the depth limit made the reader look through the whole parent array each time an
// object in it closed, so 480,000 empty objects took over a minute to read.
TEST(Json, LongArraysOfObjectsReadInOnePass) {
    std::string objects = "[";
    for (int i = 0; i < 480000; ++i) objects += i ? ",{}" : "{}";
    objects += "]";
    EXPECT_EQ(parseJson(objects).size(), 480000u);
    std::string rows = "[";
    for (int i = 0; i < 200000; ++i) rows += (i ? "," : "") + std::string(R"({"a":[{"b":1}],"c":{}})");
    rows += "]";
    const Json read = parseJson(rows);
    ASSERT_EQ(read.size(), 200000u);
    EXPECT_EQ(read.back()["a"][0]["b"], 1);
    // Alone this is one level past the limit, and the array around it adds another. The spaces and
    // the empty object before it make sure that neither a long run nor a closed sibling upsets the
    // count.
    std::string deep = "[" + std::string(std::size_t(maximumJsonDepth), '[') + std::string(std::size_t(maximumJsonDepth), ']') + "]";
    EXPECT_THROW(parseJson(std::string(100000, ' ') + "[{}," + deep + "]"), Error) << "depth still counted after long runs";
}

struct IntegerCase {
    const char* name;
    const char* json;
    std::optional<int> value; // none: the field's error
};
class IntegerRead : public ::testing::TestWithParam<IntegerCase> {};
// regression: numbers like 1e308 were converted to int, which is undefined.
TEST_P(IntegerRead, TakesWholeNumbersThatFitAndRefusesTheRest) {
    const Json j = parseJson(std::string(R"({"n":)") + GetParam().json + "}");
    // No case uses −7 as its value, so a variable that still holds it was not written to.
    int optional = -7, lenient = -7;
    std::optional<long long> wide;
    if (GetParam().value) {
        readOptional(j, "n", optional);
        EXPECT_EQ(optional, *GetParam().value);
        EXPECT_EQ(readRequired<int>(j, "n"), *GetParam().value);
        EXPECT_EQ(integerValue(j["n"], "n"), *GetParam().value);
    } else {
        EXPECT_THROW(readOptional(j, "n", optional), Error);
        EXPECT_THROW(readRequired<int>(j, "n"), Error);
        EXPECT_THROW(integerValue(j["n"], "n"), Error);
    }
    // Reads the same value without throwing: a refused number leaves −7 in place.
    readLenient(j, "n", lenient);
    EXPECT_EQ(lenient, GetParam().value.value_or(-7));
    // Reports a refusal as an empty optional, so it can be compared directly with the expected
    // value.
    EXPECT_EQ(wholeNumber<int>(j["n"]), GetParam().value);
}
// 270.0 is taken because it has no fraction. A boolean is refused although C++ would turn it into
// 1. 18446744073709551615 is 2^64 − 1, which fits only an unsigned 64-bit type, and 9.3e18 lies
// just above 2^63, about 9.22e18.
INSTANTIATE_TEST_SUITE_P(Json, IntegerRead,
    ::testing::Values(IntegerCase{"integer", "42", 42}, IntegerCase{"negative", "-90", -90},
                      IntegerCase{"whole_float", "270.0", 270}, IntegerCase{"int_max", "2147483647", 2147483647},
                      IntegerCase{"huge_float", "1e308", std::nullopt}, IntegerCase{"minus_huge", "-1e308", std::nullopt},
                      IntegerCase{"fraction", "2.5", std::nullopt}, IntegerCase{"boolean", "true", std::nullopt},
                      IntegerCase{"text", "\"3\"", std::nullopt}, IntegerCase{"null", "null", std::nullopt},
                      IntegerCase{"past_64_bits", "18446744073709551615", std::nullopt},
                      IntegerCase{"past_2_to_63", "9.3e18", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Json, AWholeNumberPastIntFitsAWiderType) {
    // 2147483648 is 2^31, one more than the largest 32-bit int; 4294967296.0 is 2^32 written as a
    // floating-point number, and it must arrive without loss.
    const Json j = parseJson(R"({"n": 2147483648, "f": 4294967296.0})");
    EXPECT_THROW(readRequired<int>(j, "n"), Error);
    EXPECT_EQ(readRequired<long long>(j, "n"), 2147483648LL);
    EXPECT_EQ(readRequired<std::int64_t>(j, "f"), 4294967296LL);
}

// MARK: Objects: order kept, keys found, whatever the size

std::string keyName(int i) {
    std::string name = "k";
    // 100003 is prime, so different i below it give different names. The names also come in
    // scattered order: 1 gives "k7919" and 13 gives "k2944", since 102947 − 100003 = 2944. An
    // object that sorted its keys would therefore fail the order checks.
    name += std::to_string(i * 7919 % 100003);
    return name;
}

class ObjectSize : public ::testing::TestWithParam<int> {};

// Sizes on both sides of where the index begins, and far past it.
TEST_P(ObjectSize, KeepsOrderFindsEveryKeyAndSurvivesErasingAndCopying) {
    const int n = GetParam();
    Json object = Json::object();
    for (int i = 0; i < n; ++i) object[keyName(i)] = i;
    object[keyName(0)] = -1; // an existing key is set, not added
    ASSERT_EQ(object.size(), std::size_t(n));

    std::string expected = "{";
    // Member 0 was overwritten with −1 but keeps its first place, hence the special case for i =
    // 0.
    for (int i = 0; i < n; ++i) expected += (i ? "," : "") + ("\"" + keyName(i) + "\":" + std::to_string(i ? i : -1));
    expected += "}";
    EXPECT_EQ(dumpJson(object), expected) << "in the order the keys came";
    Json read = parseJson(expected);
    EXPECT_EQ(read, object);
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(read.contains(keyName(i))) << i;
        EXPECT_EQ(read.at(keyName(i)), i ? i : -1);
    }
    EXPECT_FALSE(read.contains("absent"));
    EXPECT_EQ(read.find("absent"), read.end());

    // Every third member erased: the rest are still found where they are, in order.
    for (int i = 0; i < n; i += 3) EXPECT_EQ(read.erase(keyName(i)), 1u);
    // The copy is made before the move, as read must not be used afterwards. Both results then
    // have to find their keys without help from the object they came from.
    Json copied = read;
    Json moved = std::move(read);
    for (const Json* each : {&copied, &moved}) {
        // Runs through the original positions and skips the erased multiples of 3, so the keys
        // expected are those of 1, 2, 4, 5, 7 and so on. For a size of 1 nothing is left and the
        // loop body does not run.
        int position = 0;
        for (const auto& [key, value] : each->items()) {
            while (position % 3 == 0) ++position;
            EXPECT_EQ(key, keyName(position));
            ++position;
        }
        for (int i = 0; i < n; ++i) EXPECT_EQ(each->contains(keyName(i)), i % 3 != 0) << i;
    }
    copied[keyName(0)] = 0;
    // With a size of 1 the key added again is the only member, so it is first and last at once.
    EXPECT_EQ(copied.items().begin().key(), n > 1 ? keyName(1) : keyName(0));
    EXPECT_EQ(copied.at(keyName(0)), 0);
    EXPECT_EQ(std::prev(copied.end()).key(), keyName(0)) << "a key added again goes last";
}

INSTANTIATE_TEST_SUITE_P(Json, ObjectSize, ::testing::Values(1, 15, 16, 17, 40, 2000));

TEST(Json, ADuplicateKeyInTextKeepsItsFirstPlaceAndItsLastValue) {
    std::string text = "{";
    for (int i = 0; i < 30; ++i) text += "\"" + keyName(i) + "\":" + std::to_string(i) + ",";
    // The loop leaves a comma after each member, so this repeated key also completes the text. The
    // object keeps 30 members, with 99 in place of 3.
    text += "\"" + keyName(3) + "\":99}";
    const Json read = parseJson(text);
    EXPECT_EQ(read.size(), 30u);
    EXPECT_EQ(read.at(keyName(3)), 99);
    EXPECT_EQ(std::next(read.items().begin(), 3).key(), keyName(3));
}
