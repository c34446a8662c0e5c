/*
 * Runs a table of command lines through WatchStreamOptions::parse and compares both the stored
 * options and the logged text exactly. The result is flattened to one string by describe(), and
 * the log is gathered by a callback on the global logger. Since lines travel through the global
 * dispatcher, each turn must install the callback, parse, poll and only then remove the callback.
 */
#include <client/watchstreamoptions.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One command line with the two texts it must lead to; both are empty when the options are left
// out altogether.
struct WatchStreamCase {
    std::vector<std::string> args;
    // Empty when nothing is stored.
    std::string stored;
    // Every line logged, with its level; empty for a silent parse.
    std::string log;
};

const std::string HostFallback =
    "WARNING: [watch-stream] --stream-host missing or empty; falling back to normal login.";
const std::string CasterFallback =
    "WARNING: [watch-stream] --watch-stream missing or empty; falling back to normal login.";
// The number is what the parser made of the text, not the text itself: "abc" and a missing port
// both give 0, and a value too large for an int gives 2147483647.
std::string portFallback(const std::string& got)
{
    return "WARNING: [watch-stream] --stream-port missing or out of range (got " + got +
           "); falling back to normal login.";
}

std::string describe(const std::optional<WatchStreamOptions>& options)
{
    if(!options)
        return {};
    return options->caster + "@" + options->host + ":" + std::to_string(options->port) + " token=" + options->token;
}

// A request needs a caster, a host and a port; the token is optional. The port limits are tried
// from both sides: 0 and 65536 are refused, 65535 is taken. A missing caster is reported ahead of
// a missing host or port, and just one warning is logged. A lone token or an empty caster alone
// stays silent.
TEST(WatchStreamOptions, TakesOnlyACompleteRequestAndNeverLogsTheToken)
{
    const std::string caster = "--watch-stream=alice";
    const std::string host = "--stream-host=stream.example";
    // Stops at "token=" so that a case can add whether a token was given, which is as much as the
    // log may tell.
    const std::string accepted = "[watch-stream] args parsed: caster=alice host=stream.example port=7175 token=";
    const std::vector<WatchStreamCase> cases = {
        {{"korin"}, "", ""},
        {{"korin", caster, host, "--stream-port=7175"}, "alice@stream.example:7175 token=", accepted + "(empty/open)"},
        {{"korin", caster, host, "--stream-port=7175", "--stream-token=s3cr3t-t0ken"},
         "alice@stream.example:7175 token=s3cr3t-t0ken",
         accepted + "(present)"},
        {{"korin", caster, host, "--stream-port=0"}, "", portFallback("0")},
        {{"korin", caster, host, "--stream-port=65536"}, "", portFallback("65536")},
        {{"korin", caster, host, "--stream-port=-1"}, "", portFallback("-1")},
        {{"korin", caster, host, "--stream-port=abc"}, "", portFallback("0")},
        {{"korin", caster, host}, "", portFallback("0")},
        // Past what an int holds: refused like any other port out of range, never undefined.
        {{"korin", caster, host, "--stream-port=99999999999999999999"}, "", portFallback("2147483647")},
        {{"korin", caster, host, "--stream-port=-99999999999999999999"}, "", portFallback("-2147483648")},
        // Lenient reading: blanks and a sign before the digits, anything after them ignored.
        {{"korin", caster, host, "--stream-port=8080x"},
         "alice@stream.example:8080 token=",
         "[watch-stream] args parsed: caster=alice host=stream.example port=8080 token=(empty/open)"},
        {{"korin", caster, host, "--stream-port= +65535"},
         "alice@stream.example:65535 token=",
         "[watch-stream] args parsed: caster=alice host=stream.example port=65535 token=(empty/open)"},
        {{"korin", caster, "--stream-port=7175"}, "", HostFallback},
        {{"korin", caster, "--stream-host=", "--stream-port=7175"}, "", HostFallback},
        {{"korin", host}, "", CasterFallback},
        {{"korin", "--stream-port=7175"}, "", CasterFallback},
        {{"korin", "--stream-token=s3cr3t-t0ken"}, "", ""},
        {{"korin", "--watch-stream="}, "", ""},
        // The last occurrence wins; an empty token given later empties an earlier one.
        {{"korin", "--watch-stream=bob", caster, host, "--stream-port=1", "--stream-port=7175",
          "--stream-token=s3cr3t-t0ken", "--stream-token="},
         "alice@stream.example:7175 token=",
         accepted + "(empty/open)"},
        // Another case or no "=": not an option.
        {{"korin", "--Watch-Stream=alice", "--watch-stream", host, "--stream-port=7175"}, "", CasterFallback},
    };

    for(const WatchStreamCase& test : cases) {
        std::string log;
        // The level argument is ignored because the expected texts carry "WARNING: " in the line
        // itself. The callback refers to the local log, so it has to be removed before this turn
        // ends.
        g_logger.setOnLog([&](Fw::LogLevel, const std::string& line, int64_t) {
            log += std::string(log.empty() ? "" : "\n") + line;
        });
        const auto options = WatchStreamOptions::parse(test.args);
        // Log lines reach the callback through the dispatcher.
        g_dispatcher.poll();
        g_logger.setOnLog(nullptr);

        std::string args;
        for(const std::string& arg : test.args)
            args += arg + " ";
        EXPECT_EQ(describe(options), test.stored) << args;
        EXPECT_EQ(log, test.log) << args;
        // Checked for the whole table, including the cases where the token is accepted, overridden
        // or given without a caster.
        EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << args;
    }
}
}
