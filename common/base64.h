// base64 (RFC 4648 section 4, with "=") and base64url (section 5, no "=").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

using Bytes = std::vector<std::uint8_t>;

std::string base64Encode(const std::uint8_t* data, std::size_t size);
std::string base64Encode(const Bytes& bytes);
std::string base64Encode(std::string_view bytes);

// base64url with every "=" removed.
std::string encode64(const std::uint8_t* data, std::size_t size);
std::string encode64(const Bytes& bytes);
std::string encode64(std::string_view bytes);

// Lenient decoder for texts from servers: accepts both alphabets, with all,
// some or none of the padding (padding that is present must be in its place).
// Anything else throws FormatFailure.
Bytes decode64(std::string_view text);

}  // namespace quorvel
