// UTF-8 texts and the UTF-16 view that Windows and some limits use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Strict conversions: ill-formed input (bad bytes, overlong forms, lone
// surrogates) gives nothing.
std::optional<std::u16string> utf8ToUtf16(std::string_view text);
std::optional<std::string> utf16ToUtf8(std::u16string_view text);
bool isValidUtf8(std::string_view text);
// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t cp);

// Lenient conversions for display and Win32 calls: ill-formed parts become U+FFFD.
std::u16string toUtf16Lossy(std::string_view text);
std::string toUtf8Lossy(std::u16string_view text);

#ifdef _WIN32
std::wstring toWide(std::string_view text);
std::string fromWide(std::wstring_view text);
#endif

// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

// The first `maxUnits` UTF-16 code units of a text; a surrogate pair that
// would be split is left out whole.
std::string cutUtf16(std::string_view text, std::size_t maxUnits);

// Language-independent Unicode lower-case mapping.
std::string toLowerInvariant(std::string_view text);

// A text typed or pasted by a person without the Unicode white space
// (the White_Space property, and U+FEFF) at both ends; the rest is kept as it is.
std::string trimUnicodeWhitespace(std::string_view text);

// ASCII-only helpers for protocol texts.
std::string asciiLower(std::string_view text);
std::string trimWhitespace(std::string_view text);

}  // namespace quorvel
