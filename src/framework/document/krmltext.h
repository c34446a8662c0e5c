#pragma once

#include <string>

// The quoting of single-line values: a value in double quotes may carry \\, \", \n, \t and \' escapes.
namespace krmltext {

// The text a raw value stands for: without its quotes and with escapes resolved in one left-to-right pass
// (an unknown escape stays as written); an unquoted value as it stands.
std::string unquote(const std::string& raw);

// True when the text, written unquoted on a line, would read back as something else: trimmed, taken as null,
// as an inline list or block marker, or unquoted as a quoted value.
bool needsQuotes(const std::string& text);

// The text in double quotes with backslash, double quote, line feed and tab escaped.
std::string quote(const std::string& text);

}
