/*
 * Checks reading, removing and adding entries in an image property dictionary, at the top level or
 * one level down in a named nested dictionary. The functions share one approach to unsuitable
 * data: reading gives nothing, removing changes nothing, and adding puts a dictionary in its
 * place. The tests start from sample(), so changes made by one do not reach another.
 */
#include "PluffCore/Base/PropertyDict.h"

#include <gtest/gtest.h>

using namespace pluff;

namespace {

PropertyDict sample() {
    PropertyDict dict = makePropertyDict();
    dict["Orientation"] = 6;
    dict["{Exif}"] = {{"DateTimeOriginal", "2024:05:01 10:00:00"}, {"ExposureTime", 0.01}, {"Flash", false}};
    // The inner pair becomes an array of two texts and not a key with its value; the size of 2 in
    // ReadsNestedValues depends on that.
    dict["{IPTC}"] = {{"Keywords", {"a", "b"}}};
    // A text where a dictionary is expected, for the cases with a wrong type.
    dict["{TIFF}"] = "not a dictionary";
    return dict;
}

TEST(PropertyDict, ReadsNestedValues) {
    PropertyDict dict = sample();
    EXPECT_EQ(valueForCFKey(dict, kCGImagePropertyExifDateTimeOriginal, kCGImagePropertyExifDictionary),
              PropertyValue("2024:05:01 10:00:00"));
    EXPECT_EQ(valueForCFKey(dict, "Keywords", "{IPTC}")->size(), 2u);
    EXPECT_FALSE(valueForCFKey(dict, "Missing", "{Exif}"));
    EXPECT_FALSE(valueForCFKey(dict, "DateTime", "{TIFF}")) << "an entry that is not a dictionary";
    EXPECT_FALSE(valueForCFKey(dict, "Latitude", "{GPS}"));
    EXPECT_FALSE(valueForCFKey(PropertyValue(3), "a", "b")) << "a receiver that is not a dictionary";
}

TEST(PropertyDict, RemovesKeysFromNestedDictionaries) {
    PropertyDict dict = sample();
    removeCFKeys(dict, {"ExposureTime", "Missing"}, "{Exif}");
    EXPECT_EQ(dumpJson(dict["{Exif}"]), R"({"DateTimeOriginal":"2024:05:01 10:00:00","Flash":false})");

    PropertyDict before = dict;
    removeCFKeys(dict, {"Keywords"}, "{GPS}");
    removeCFKeys(dict, {"DateTime"}, "{TIFF}");
    EXPECT_EQ(dict, before) << "missing or non-dictionary entries leave the dictionary unchanged";

    // Without a third argument the keys are removed from the top level, nested dictionaries
    // included.
    removeCFKeys(dict, {"Orientation", "{TIFF}"});
    removeCFKey(dict, "{IPTC}");
    EXPECT_EQ(dumpJson(dict), R"({"{Exif}":{"DateTimeOriginal":"2024:05:01 10:00:00","Flash":false}})");
}

TEST(PropertyDict, AddsValuesKeepingOrder) {
    PropertyDict dict = sample();
    addCFKeyValues(dict, {{"Latitude", 51.5}, {"LatitudeRef", "N"}}, kCGImagePropertyGPSDictionary);
    EXPECT_EQ(dumpJson(dict["{GPS}"]), R"({"Latitude":51.5,"LatitudeRef":"N"})");
    EXPECT_EQ(std::prev(dict.end()).key(), "{GPS}") << "a new nested entry goes last";

    addCFKeyValues(dict, {{"Flash", true}, {"ISO", 100}}, "{Exif}");
    EXPECT_EQ(dumpJson(dict["{Exif}"]),
              R"({"DateTimeOriginal":"2024:05:01 10:00:00","ExposureTime":0.01,"Flash":true,"ISO":100})");
    EXPECT_EQ(dict.begin().key(), "Orientation") << "replacing keeps each entry in its place";

    addCFKeyValues(dict, {{"DateTime", "x"}}, "{TIFF}");
    EXPECT_EQ(dumpJson(dict["{TIFF}"]), R"({"DateTime":"x"})") << "a non-dictionary entry is replaced";

    addCFKeyValues(dict, {{"Orientation", 1}, {"PluffXMPWebStatement", "https://example.org"}});
    addCFValue(dict, "2024-05-01", "PluffXMPDateCreated");
    EXPECT_EQ(dict["Orientation"], 1);
    EXPECT_EQ(dict["PluffXMPDateCreated"], "2024-05-01");

    // A receiver that is not a dictionary is replaced as a whole: the 7 is lost and only the new
    // key remains.
    PropertyDict notADict = PropertyValue(7);
    addCFValue(notADict, "v", "k");
    EXPECT_EQ(dumpJson(notADict), R"({"k":"v"})");
}

} // namespace
