/*
 * Makes, reads and writes 16-byte identifiers. Reading and writing share one layout, with hyphens
 * after 8, 12, 16 and 20 digits, and the JSON functions go through that same text form.
 */
#include "PluffCore/Base/Uuid.h"

#include <sys/random.h>

#include <random>

namespace pluff {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool isHyphenAt(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }
} // namespace

Uuid Uuid::random() {
    Uuid id;
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop requests the rest.
    while (filled < id.bytes.size()) {
        ssize_t n = getrandom(id.bytes.data() + filled, id.bytes.size() - filled, 0);
        if (n <= 0) break;
        filled += std::size_t(n);
    }
    if (filled < id.bytes.size()) {
        // getrandom is always there on supported kernels; keep identifiers unique regardless.
        std::random_device device;
        for (auto& b : id.bytes) b = std::uint8_t(device());
    }
    // The high four bits of byte 6 carry the version and the top two bits of byte 8 the variant:
    // 0xA7 becomes 0x47 here, and 0xFF becomes 0xBF below.
    id.bytes[6] = std::uint8_t((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = std::uint8_t((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid id;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenAt(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // Each group has an even number of digits, so pairs never straddle a hyphen; the last pair
        // starts at 34, which keeps i + 1 inside the 36 characters.
        int hi = hexValue(text[i]);
        int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0 || isHyphenAt(i + 1)) return std::nullopt;
        id.bytes[byte++] = std::uint8_t(hi * 16 + lo);
        i += 2;
    }
    return id;
}

std::string Uuid::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

void to_json(Json& j, const Uuid& id) { j = id.text(); }

void from_json(const Json& j, Uuid& id) {
    if (!j.is_string()) throwDecoding("id", "expected a UUID text");
    auto parsed = Uuid::parse(j.get_ref<const std::string&>());
    if (!parsed) throwDecoding("id", "not a UUID");
    // Assigned only after both checks, so a rejected value leaves `id` unchanged.
    id = *parsed;
}

} // namespace pluff
