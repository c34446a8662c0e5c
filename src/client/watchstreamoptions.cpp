#include <client/watchstreamoptions.h>

#include <framework/core/logger.h>
#include <framework/util/stdext/format.h>

#include <cctype>
#include <climits>
#include <string_view>

namespace {

// The value after `prefix` when the argument starts with it; an empty value counts only where allowed.
std::optional<std::string> optionValue(const std::string& arg, std::string_view prefix, bool emptyAllowed = false)
{
    if(arg.size() < prefix.size() + (emptyAllowed ? 0 : 1) || arg.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return arg.substr(prefix.size());
}

// Reads a port number the lenient way: leading blanks and one sign, then digits up to the first non-digit,
// 0 without any. Unlike atoi it never overflows: a number beyond int saturates, which the range check
// refuses all the same.
int parsePort(const std::string& text)
{
    size_t i = 0;
    while(i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if(i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for(; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if(value > INT_MAX) {
            value = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

}

std::optional<WatchStreamOptions> WatchStreamOptions::parse(const std::vector<std::string>& args)
{
    WatchStreamOptions options;
    bool portGiven = false;
    for(const std::string& arg : args) {
        if(auto caster = optionValue(arg, "--watch-stream="))
            options.caster = *caster;
        else if(auto host = optionValue(arg, "--stream-host="))
            options.host = *host;
        else if(auto port = optionValue(arg, "--stream-port=")) {
            options.port = parsePort(*port);
            portGiven = true;
        } else if(auto token = optionValue(arg, "--stream-token=", true))
            options.token = *token;
    }

    if(options.caster.empty()) {
        if(!options.host.empty() || portGiven)
            g_logger.warning("[watch-stream] --watch-stream missing or empty; falling back to normal login.");
        return std::nullopt;
    }
    if(options.host.empty()) {
        g_logger.warning("[watch-stream] --stream-host missing or empty; falling back to normal login.");
        return std::nullopt;
    }
    if(!portGiven || options.port < 1 || options.port > 65535) {
        g_logger.warning(stdext::format(
            "[watch-stream] --stream-port missing or out of range (got %d); falling back to normal login.",
            options.port));
        return std::nullopt;
    }
    g_logger.info(stdext::format("[watch-stream] args parsed: caster=%s host=%s port=%d token=%s", options.caster,
                                 options.host, options.port, options.token.empty() ? "(empty/open)" : "(present)"));
    return options;
}
