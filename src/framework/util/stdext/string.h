#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text helpers. Text is a byte string; bytes are compared and mapped by their unsigned value.
// The program uses three encodings: Latin-1 for text shown on screen, UTF-8 for paths and
// UTF-16 (std::u16string) for wide-character platform interfaces.
namespace stdext {

// Latin-1 case mapping by plain ranges: A-Z and the whole block 0xC0-0xDF (so 0xD7 <-> 0xF7 and
// 0xDF <-> 0xFF as well) against a-z and 0xE0-0xFF. Nothing depends on the system locale.
char lochar(char c);
char upchar(char c);
void tolower(std::string& text);
void toupper(std::string& text);
// Raises the first byte and every byte right after a blank; tabs and line ends are no word break.
void ucwords(std::string& text);
// Removes classic-locale white space (tab, LF, VT, FF, CR, blank) from both ends.
void trim(std::string& text);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
// Left to right, non-overlapping; replaced text is not searched again. An empty search text
// changes nothing.
void replace_all(std::string& text, std::string_view search, std::string_view replacement);

// Cuts at every byte found in `separators`, keeping empty pieces; an empty text gives one empty
// piece. split<int> converts each piece with safe_cast and lets its cast_exception through.
template <typename T = std::string> std::vector<T> split(std::string_view text, std::string_view separators = " ");
template <> std::vector<std::string> split(std::string_view text, std::string_view separators);
template <> std::vector<int> split(std::string_view text, std::string_view separators);

// Cuts at each occurrence of `separator`. With a limit N > 0 at most N pieces are cut and the
// rest of the text becomes one more piece. The last piece is never trimmed.
std::vector<std::string> explodeString(std::string_view text, std::string_view separator, bool trimPieces = false,
                                       uint16_t limit = 0);

// Resolves a file named by another file: an absolute path stays; otherwise it is taken relative
// to the folder of `sourcePath`. Throws stdext::exception when the source has no folder at all.
std::string resolve_path(std::string_view filePath, std::string_view sourcePath);

// Lower-case hexadecimal without prefix or leading zeros.
std::string dec_to_hex(uint64_t number);
// Skips leading white space and reads hexadecimal digits up to the first other byte; no digit
// at all gives 0, a number too large for 64 bits gives the largest value.
uint64_t hex_to_dec(std::string_view text);

// Letters and digits from a per-thread generator; safe to call from any thread.
std::string random_string(std::size_t length);
// Local time as "Dec 15 2026 14:27:26".
std::string date_time_string();

// True when the text, up to its first NUL, is well-formed UTF-8 holding no control characters
// other than tab, line feed and carriage return.
bool is_valid_utf8(std::string_view text);
// Keeps printable ASCII, tab, LF, CR and U+00A2-U+00BA, U+00C0-U+00FF; drops everything else.
std::string utf8_to_latin1(std::string_view text);
// Control bytes other than tab, LF and CR are dropped.
std::string latin1_to_utf8(std::string_view text);

// Both read up to the first NUL. Ill-formed input becomes U+FFFD. A result that would not fit
// in 4096 units (terminator included) is returned empty, as the platform buffers are that size.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
std::u16string latin1_to_utf16(std::string_view text);
std::string utf16_to_latin1(std::u16string_view text);

}
