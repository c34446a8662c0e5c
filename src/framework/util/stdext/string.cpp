/*
 * Converts, cuts and edits byte strings, with no state kept between calls except the random
 * generator of each thread. The editing functions change the caller's string in place, while
 * cutting and converting build new ones. UTF-8 input to the validity check and to utf8_to_utf16
 * goes through decodeUtf8, and both advance by the length it reports; utf8_to_latin1 instead walks
 * by lead byte alone. The conversions between Latin-1 and UTF-16 are chained through UTF-8, so
 * they inherit the filters and size limits of both steps.
 */
#include <framework/util/stdext/string.h>

#include <framework/util/stdext/cast.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <charconv>
#include <ctime>
#include <limits>
#include <random>

namespace stdext {

namespace {

// The platform conversion buffers hold this many units, terminator included.
constexpr std::size_t wideBufferSize = 4096;
constexpr char32_t replacementCharacter = 0xFFFD;
// Lies far above U+10FFFF, so no decoded character can be mistaken for it.
constexpr char32_t illFormed = 0xFFFFFFFF;

bool isClassicSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isPlainAsciiText(uint8_t c)
{
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E);
}

std::string_view untilNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

std::u16string_view untilNul(std::u16string_view text)
{
    return text.substr(0, text.find(u'\0'));
}

struct Decoded {
    char32_t codePoint; // illFormed when the sequence is broken
    std::size_t length; // bytes consumed; for a broken sequence its longest well-formed start
};

// One UTF-8 sequence at text[pos] by the well-formed byte ranges of Unicode, which rule out
// overlong forms, surrogates and values above U+10FFFF.
Decoded decodeUtf8(std::string_view text, std::size_t pos)
{
    const auto lead = uint8_t(text[pos]);
    if(lead < 0x80)
        return {lead, 1};

    std::size_t trail;
    char32_t codePoint;
    // These bounds are narrowed for the first trail byte only; the loop widens them again after
    // it.
    uint8_t low = 0x80, high = 0xBF;
    if(lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        codePoint = lead & 0x1F;
    } else if(lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        codePoint = lead & 0x0F;
        // E0 A0 80 is U+0800, the first value that needs three bytes, and ED 9F BF is U+D7FF, the
        // last one before the surrogates.
        if(lead == 0xE0)
            low = 0xA0;
        else if(lead == 0xED)
            high = 0x9F;
    } else if(lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        codePoint = lead & 0x07;
        // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte range.
        if(lead == 0xF0)
            low = 0x90;
        else if(lead == 0xF4)
            high = 0x8F;
    } else {
        return {illFormed, 1};
    }

    for(std::size_t i = 1; i <= trail; ++i) {
        if(pos + i >= text.size())
            return {illFormed, i};
        const auto byte = uint8_t(text[pos + i]);
        // The offending byte is not counted, since it may start a character itself: E2 82 41 gives
        // a broken sequence of length 2, and the next call reads the 41 as 'A'.
        if(byte < low || byte > high)
            return {illFormed, i};
        // For E2 82 AC the value grows from 0x02 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {codePoint, trail + 1};
}

// Expects a real code point: a surrogate would be encoded as three bytes without complaint, so
// utf16_to_utf8 replaces lone ones first.
void appendUtf8(std::string& out, char32_t codePoint)
{
    if(codePoint < 0x80) {
        out += char(codePoint);
    } else if(codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if(codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}

char lochar(char c)
{
    const auto byte = uint8_t(c);
    if((byte >= 0x41 && byte <= 0x5A) || (byte >= 0xC0 && byte <= 0xDF))
        return char(byte + 0x20);
    return c;
}

char upchar(char c)
{
    const auto byte = uint8_t(c);
    if((byte >= 0x61 && byte <= 0x7A) || byte >= 0xE0)
        return char(byte - 0x20);
    return c;
}

void tolower(std::string& text)
{
    for(char& c : text)
        c = lochar(c);
}

void toupper(std::string& text)
{
    for(char& c : text)
        c = upchar(c);
}

void ucwords(std::string& text)
{
    for(std::size_t i = 0; i < text.size(); ++i) {
        if(i == 0 || text[i - 1] == ' ')
            text[i] = upchar(text[i]);
    }
}

void trim(std::string& text)
{
    std::size_t end = text.size();
    while(end > 0 && isClassicSpace(text[end - 1]))
        --end;
    std::size_t begin = 0;
    while(begin < end && isClassicSpace(text[begin]))
        ++begin;
    // The tail goes first, because erasing the front would shift the text and leave `end` pointing
    // to the wrong place. For text of white space alone `end` is already 0 and nothing remains.
    text.erase(end);
    text.erase(0, begin);
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.starts_with(prefix);
}

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.ends_with(suffix);
}

void replace_all(std::string& text, std::string_view search, std::string_view replacement)
{
    if(search.empty())
        return;
    // Building the result aside leaves `text` untouched until the end, so `search` and
    // `replacement` may be views into it.
    std::string result;
    std::size_t from = 0;
    for(std::size_t found = text.find(search); found != std::string::npos; found = text.find(search, from)) {
        result.append(text, from, found - from);
        result += replacement;
        from = found + search.size();
    }
    if(from == 0)
        return;
    result.append(text, from);
    text = std::move(result);
}

template <> std::vector<std::string> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    // "a  b" cut at blanks gives "a", "" and "b". With an empty set of separators nothing is found
    // and the whole text is the single piece.
    for(std::size_t cut = text.find_first_of(separators); cut != std::string_view::npos;
        cut = text.find_first_of(separators, begin)) {
        pieces.emplace_back(text.substr(begin, cut - begin));
        begin = cut + 1;
    }
    pieces.emplace_back(text.substr(begin));
    return pieces;
}

template <> std::vector<int> split(std::string_view text, std::string_view separators)
{
    std::vector<int> numbers;
    for(const std::string& piece : split(text, separators))
        numbers.push_back(safe_cast<int>(piece));
    return numbers;
}

std::vector<std::string> explodeString(std::string_view text, std::string_view separator, bool trimPieces,
                                       uint16_t limit)
{
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    // An empty separator would match everywhere without advancing.
    if(!separator.empty()) {
        std::size_t count = 1;
        for(std::size_t found = text.find(separator); found != std::string_view::npos;
            found = text.find(separator, begin)) {
            std::string piece(text.substr(begin, found - begin));
            if(trimPieces)
                trim(piece);
            pieces.push_back(std::move(piece));
            begin = found + separator.size();
            // The count starts at 1 and is compared after each cut: with limit 2, "a,b,c,d" gives
            // "a", "b" and the rest "c,d".
            if(limit != 0 && ++count > limit)
                break;
        }
    }
    pieces.emplace_back(text.substr(begin));
    return pieces;
}

std::string resolve_path(std::string_view filePath, std::string_view sourcePath)
{
    if(filePath.starts_with('/'))
        return std::string(filePath);
    std::string_view folder = sourcePath;
    // A source ending in '/' is a folder already; from any other the last part is cut off, so
    // "c.txt" named by "/a/b.txt" gives "/a/c.txt". Segments such as ".." are passed on as they
    // are.
    if(!sourcePath.ends_with('/')) {
        const std::size_t slash = sourcePath.rfind('/');
        if(slash == std::string_view::npos)
            throw exception(
                format("invalid source path '%s', for file '%s'", std::string(sourcePath), std::string(filePath)));
        folder = sourcePath.substr(0, slash + 1);
    }
    return std::string(folder).append(filePath);
}

std::string dec_to_hex(uint64_t number)
{
    // 64 bits take at most 16 digits, so to_chars cannot run out of room. It writes no terminator,
    // hence the length taken from result.ptr.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), number, 16);
    return std::string(buffer, result.ptr);
}

uint64_t hex_to_dec(std::string_view text)
{
    std::size_t begin = 0;
    while(begin < text.size() && isClassicSpace(text[begin]))
        ++begin;
    uint64_t number = 0;
    // from_chars leaves `number` at 0 when it finds no digit and also when the value is too large,
    // which is why the second case needs its own test. It takes no "0x" prefix: of "0x1F" only the
    // first 0 is read.
    const auto result = std::from_chars(text.data() + begin, text.data() + text.size(), number, 16);
    if(result.ec == std::errc::result_out_of_range)
        return std::numeric_limits<uint64_t>::max();
    return number;
}

std::string random_string(std::size_t length)
{
    static constexpr std::string_view alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // One generator per thread: a shared one would be a data race between threads.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);

    std::string text(length, '\0');
    for(char& c : text)
        c = alphabet[pick(generator)];
    return text;
}

std::string date_time_string()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, where localtime may share one between threads.
    localtime_r(&now, &local);
    char buffer[32];
    const std::size_t length = std::strftime(buffer, sizeof(buffer), "%b %d %Y %H:%M:%S", &local);
    return std::string(buffer, length);
}

bool is_valid_utf8(std::string_view text)
{
    text = untilNul(text);
    for(std::size_t pos = 0; pos < text.size();) {
        const Decoded decoded = decodeUtf8(text, pos);
        if(decoded.codePoint == illFormed || (decoded.codePoint < 0x80 && !isPlainAsciiText(decoded.codePoint)))
            return false;
        pos += decoded.length;
    }
    return true;
}

std::string utf8_to_latin1(std::string_view text)
{
    // A lead byte at the very end reads the terminator as its follower.
    const auto at = [text](std::size_t i) { return i < text.size() ? uint8_t(text[i]) : uint8_t(0); };
    std::string out;
    // The step width comes from the lead byte alone, so trail bytes are skipped unchecked; a stray
    // one is dropped on its own by the last branch. A NUL is dropped as well and does not end the
    // text.
    for(std::size_t i = 0; i < text.size();) {
        const uint8_t c = at(i);
        if(c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7F)) {
            out += char(c);
            i += 1;
        } else if(c == 0xC2) {
            // Of U+0080..U+00BF only U+00A2..U+00BA are kept; the C1 controls and the rest drop.
            const uint8_t next = at(i + 1);
            if(next >= 0xA2 && next <= 0xBA)
                out += char(next);
            i += 2;
        } else if(c == 0xC3) {
            // C3 leads U+00C0 to U+00FF: C3 A9 gives 0xA9 + 0x40 = 0xE9.
            out += char(uint8_t(at(i + 1) + 0x40));
            i += 2;
        } else if(c >= 0xC4 && c <= 0xDF) {
            i += 2;
        } else if(c >= 0xE0 && c <= 0xED) {
            i += 3;
        } else if(c >= 0xF0 && c <= 0xF4) {
            i += 4;
        } else {
            i += 1;
        }
    }
    return out;
}

std::string latin1_to_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for(const char c : text) {
        const auto byte = uint8_t(c);
        if(byte >= 0x80) {
            out += char(byte < 0xC0 ? 0xC2 : 0xC3);
            out += char(0x80 | (byte & 0x3F));
        } else if(byte == 0x7F || isPlainAsciiText(byte)) {
            out += c;
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text)
{
    text = untilNul(text);
    std::u16string out;
    for(std::size_t pos = 0; pos < text.size();) {
        const Decoded decoded = decodeUtf8(text, pos);
        pos += decoded.length;
        const char32_t codePoint = decoded.codePoint == illFormed ? replacementCharacter : decoded.codePoint;
        if(codePoint < 0x10000) {
            out += char16_t(codePoint);
        } else {
            // U+1F600 leaves 0xF600 after the subtraction; its upper ten bits give D83D and its
            // lower ten DE00.
            out += char16_t(0xD800 + ((codePoint - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        }
        if(out.size() >= wideBufferSize)
            return {};
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text)
{
    text = untilNul(text);
    std::string out;
    for(std::size_t pos = 0; pos < text.size(); ++pos) {
        const char16_t unit = text[pos];
        char32_t codePoint = unit;
        if(isHighSurrogate(unit) && pos + 1 < text.size() && isLowSurrogate(text[pos + 1])) {
            codePoint = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[pos + 1]) - 0xDC00);
            ++pos;
        } else if(isHighSurrogate(unit) || isLowSurrogate(unit)) {
            codePoint = replacementCharacter;
        }
        appendUtf8(out, codePoint);
        // Here the limit counts bytes, so text with accents reaches it at fewer characters.
        if(out.size() >= wideBufferSize)
            return {};
    }
    return out;
}

std::u16string latin1_to_utf16(std::string_view text)
{
    // The first step drops NUL bytes, so the second finds none to stop at and text behind a NUL is
    // kept.
    return utf8_to_utf16(latin1_to_utf8(text));
}

std::string utf16_to_latin1(std::u16string_view text)
{
    // The size limit applies to the UTF-8 in between: 2048 letters of two bytes each already give
    // an empty result.
    return utf8_to_latin1(utf16_to_utf8(text));
}

}
