#pragma once
// The client's one source of randomness for its own secrets (the invoke key,
// the nonces of its pages): the operating system's, read until the buffer
// is full.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace mv {

// Fills `out` from the operating system's random source; the error names
// the cause. Never fills with anything weaker.
std::expected<void, std::string> fill_random(std::span<std::uint8_t> out);

}  // namespace mv
