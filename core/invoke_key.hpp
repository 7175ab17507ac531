#pragma once
#include <expected>
#include <string>

namespace mv {

// The per-process invoke key: 16 bytes of operating-system randomness in Z85
// (20 characters). The error describes the random source's failure.
std::expected<std::string, std::string> generate_invoke_key();

}  // namespace mv
