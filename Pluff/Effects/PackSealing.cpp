/*
 * Encrypts and authenticates a pack's bytes under a 32-byte key, opens them again, and gets that
 * key from the settings. Sealing writes the nonce at the front of its output and has libsodium put
 * ciphertext and tag behind it; opening reads the same layout back. Both start libsodium first,
 * and both take the key as an argument, so the caller must use the same one each way.
 */
#include "Pluff/Effects/PackSealing.h"

#include "PluffCore/Base/Error.h"

#include <QSettings>

#include <sodium.h>

#include <stdexcept>

namespace pluff {

namespace {

constexpr std::size_t nonceBytes = crypto_aead_chacha20poly1305_IETF_NPUBBYTES;
constexpr std::size_t tagBytes = crypto_aead_chacha20poly1305_IETF_ABYTES;
// The file layout depends on these sizes, and the key size must match the 32 bytes of
// `PackSealingKey`.
static_assert(nonceBytes == 12 && tagBytes == 16 && crypto_aead_chacha20poly1305_IETF_KEYBYTES == 32);

void startSodium() {
    // The static runs `sodium_init` once, even with several threads arriving together. It returns
    // 0 at first and 1 when already started, so only a negative result is a failure.
    static const bool started = sodium_init() >= 0;
    if (!started) throw std::runtime_error("libsodium could not start");
}

[[noreturn]] void refuse() {
    throw Error("packUnreadable", "The effect pack couldn’t be opened. It’s damaged, or it wasn’t made for this copy of Pluff.");
}

} // namespace

PackSealingKey defaultPackSealingKey() {
    // The optional is dereferenced unchecked, so the literal must stay exactly 64 hexadecimal
    // digits.
    return *packSealingKeyFromHex("6c0f1d2a9b83e4577a1ec5d0f2b4968e3d7a51c0ee2946b8d17f03a5c9e8b264");
}

std::optional<PackSealingKey> packSealingKeyFromHex(std::string_view text) {
    // The length check keeps `text[2 * i + 1]` in range: the last index read is 63.
    if (text.size() != 64) return std::nullopt;
    PackSealingKey key{};
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = std::uint8_t(high * 16 + low);
    }
    return key;
}

PackSealingKey currentPackSealingKey() {
    const QSettings settings;
    const QString text = settings.value(QString::fromUtf8(packSealingKeySetting.data(), qsizetype(packSealingKeySetting.size()))).toString();
    return packSealingKeyFromHex(text.toStdString()).value_or(defaultPackSealingKey());
}

Bytes sealPackData(std::span<const std::uint8_t> plain, const PackSealingKey& key) {
    startSodium();
    // 100 plain bytes need 12 + 100 + 16 = 128.
    Bytes sealed(nonceBytes + plain.size() + tagBytes);
    // The nonce must not repeat under one key, or two packs would be enciphered with the same key
    // stream.
    randombytes_buf(sealed.data(), nonceBytes);
    unsigned long long length = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data() + nonceBytes, &length, plain.data(), plain.size(), nullptr, 0,
                                              nullptr, sealed.data(), key.data());
    sealed.resize(nonceBytes + length);
    return sealed;
}

Bytes openSealedPackData(std::span<const std::uint8_t> sealed, const PackSealingKey& key) {
    startSodium();
    // Without this check the subtraction below would wrap around for short input. Exactly 28 bytes
    // is the shortest accepted length, the seal of empty data.
    if (sealed.size() < nonceBytes + tagBytes) refuse();
    Bytes plain(sealed.size() - nonceBytes - tagBytes);
    unsigned long long length = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &length, nullptr, sealed.data() + nonceBytes,
                                                  sealed.size() - nonceBytes, nullptr, 0, sealed.data(), key.data()) != 0)
        refuse();
    plain.resize(length);
    return plain;
}

} // namespace pluff
