#include "PluffCore/Base/Json.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pluff;

TEST(Json, OptionalKeysKeepDefaultsAndRejectWrongTypes) {
    Json j = parseJson(R"({"a": 3, "b": "text"})");
    int a = 1, missing = 7, b = 0;
    readOptional(j, "a", a);
    readOptional(j, "missing", missing);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(missing, 7);
    EXPECT_THROW(readOptional(j, "b", b), Error);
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
    EXPECT_THROW(readRequired<int>(parseJson("{}"), "a"), Error);
}
