/*
 * Works on exiv2-style keys as plain text and on the "{XMP}" entry that holds them. The predicates
 * cut a key back to its property before comparing it, so a field deep inside a struct is judged by
 * the property it belongs to. Removal runs through eraseXmpEntries and lookup through xmpValue;
 * both begin with nestedDict and do nothing, or return null, when it finds no dictionary.
 */
#include "PluffCore/Metadata/XmpKeys.h"

#include "PluffCore/Metadata/MetadataKeys.h"

#include <algorithm>
#include <vector>

namespace pluff {

std::string_view xmpProperty(std::string_view key) { return key.substr(0, key.find_first_of("/[")); }

std::string_view xmpLeafName(std::string_view key) {
    // The slash is tried first because a key with a path also has dots before it. An index stays
    // on: "Xmp.dc.subject[1]" gives "subject[1]".
    auto slash = key.rfind('/');
    if (slash != std::string_view::npos) return key.substr(slash + 1);
    auto dot = key.rfind('.');
    return dot == std::string_view::npos ? key : key.substr(dot + 1);
}

bool isXmpContainerText(std::string_view text) {
    for (std::string_view form : {"type=\"Struct\"", "type=\"Bag\"", "type=\"Seq\"", "type=\"Alt\""})
        if (text == form) return true;
    return false;
}

void eraseXmpEntries(PropertyDict& properties, const std::function<bool(std::string_view key)>& matches) {
    // This check must precede operator[], which would insert a missing "{XMP}".
    if (!nestedDict(properties, kPluffPropertyXMPDictionary)) return;
    PropertyDict& xmp = properties[std::string(kPluffPropertyXMPDictionary)];
    // Keys are collected first, since erasing during the loop would invalidate its iterator.
    std::vector<std::string> doomed;
    for (auto it = xmp.begin(); it != xmp.end(); ++it)
        if (matches(it.key())) doomed.push_back(it.key());
    for (const auto& key : doomed) xmp.erase(key);
    if (xmp.empty()) properties.erase(std::string(kPluffPropertyXMPDictionary));
}

void eraseXmpProperties(PropertyDict& properties, std::span<const std::string_view> propertyKeys) {
    eraseXmpEntries(properties, [&](std::string_view key) {
        return std::find(propertyKeys.begin(), propertyKeys.end(), xmpProperty(key)) != propertyKeys.end();
    });
}

const Json* xmpValue(const PropertyDict& properties, std::string_view key) {
    const PropertyDict* xmp = nestedDict(properties, kPluffPropertyXMPDictionary);
    if (!xmp) return nullptr;
    auto it = xmp->find(std::string(key));
    // The pointer refers into the dictionary, so it must not be kept across changes to it.
    return it == xmp->end() ? nullptr : &*it;
}

std::optional<std::string> xmpText(const PropertyDict& properties, std::string_view key) {
    const Json* value = xmpValue(properties, key);
    if (!value) return std::nullopt;
    if (value->is_string()) {
        // A container's marker is structure, not a value to show.
        if (isXmpContainerText(value->get_ref<const std::string&>())) return std::nullopt;
        return value->get<std::string>();
    }
    if (value->is_array() && !value->empty() && value->front().is_string()) return value->front().get<std::string>();
    if (value->is_object() && !value->empty()) {
        auto fallback = value->find("x-default");
        if (fallback == value->end()) fallback = value->begin();
        if (fallback->is_string()) return fallback->get<std::string>();
    }
    return std::nullopt;
}

bool isXmpLocationKey(std::string_view key) {
    std::string_view property = xmpProperty(key);
    if (property.substr(0, 12) == "Xmp.exif.GPS") return true;
    for (std::string_view k : {xmp_keys::city, xmp_keys::state, xmp_keys::country, xmp_keys::countryCode,
                               xmp_keys::subLocation, xmp_keys::locationCreated, xmp_keys::locationShown})
        if (property == k) return true;
    return false;
}

bool isXmpPositionKey(std::string_view key) {
    std::string_view property = xmpProperty(key);
    // Equality means the key has no "/" or "[", so it is a top-level node.
    if (property == key) return property.substr(0, 12) == "Xmp.exif.GPS" && property != "Xmp.exif.GPSTimeStamp";
    if (property != xmp_keys::locationCreated && property != xmp_keys::locationShown) return false;
    std::string_view leaf = xmpLeafName(key);
    // "exif:GPSLatitude" loses its prefix and matches on "GPS"; without a colon, npos + 1 wraps to
    // 0 and the whole leaf is kept.
    return leaf.substr(leaf.find(':') + 1).substr(0, 3) == "GPS";
}

} // namespace pluff
