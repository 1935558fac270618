#pragma once
// Sealed effect-pack files. A pack's JSON is sealed with ChaCha20-Poly1305 (IETF variant, libsodium)
// under a 256-bit key: the file is a random 12-byte nonce, then the ciphertext, then the 16-byte tag,
// with no associated data. Every seal draws a new nonce.
//
// The key is the setting "effectPackSealingKey" (64 hexadecimal digits); without it, or when it is
// not such a text, the built-in key. The key is never logged or shown.
//
// Opening checks the tag before anything is decoded: a file changed by one byte, cut short, or
// sealed under another key is refused with pluff::Error("packUnreadable").
//
// Any thread.

#include "PluffCore/Pixels/PixelBuffer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pluff {

using PackSealingKey = std::array<std::uint8_t, 32>;

inline constexpr std::string_view packSealingKeySetting = "effectPackSealingKey";

// The built-in key.
PackSealingKey defaultPackSealingKey();
// 64 hexadecimal digits (either case) as a key; none for anything else.
std::optional<PackSealingKey> packSealingKeyFromHex(std::string_view text);
// The key of the setting, or the built-in one.
PackSealingKey currentPackSealingKey();

Bytes sealPackData(std::span<const std::uint8_t> plain, const PackSealingKey& key);
// Throws pluff::Error("packUnreadable") when the data is not sealed under the key.
Bytes openSealedPackData(std::span<const std::uint8_t> sealed, const PackSealingKey& key);

} // namespace pluff
