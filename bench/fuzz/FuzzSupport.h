#pragma once
// What every fuzz target shares: inputs as bytes and text, and a cap on their size so a run
// spends its time on structure rather than on ever longer inputs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pluff::fuzz {

inline constexpr std::size_t maximumInput = 1 << 20;

inline std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) { return {data, size}; }
inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace pluff::fuzz
