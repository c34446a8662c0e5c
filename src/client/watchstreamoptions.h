#pragma once

#include <optional>
#include <string>
#include <vector>

// The command-line request to open a caster's live stream as a spectator at start-up instead of the login:
// "--watch-stream=<caster> --stream-host=<host> --stream-port=<port> [--stream-token=<token>]".
struct WatchStreamOptions {
    std::string caster;
    std::string host;
    int port = 0;
    std::string token;

    // Reads the options from every argument (the program path included; the last occurrence of each wins)
    // and checks them. An incomplete or bad request logs one warning and gives nothing, so the modules show
    // the normal login; an accepted one is logged without the token's value. No option at all is silent.
    static std::optional<WatchStreamOptions> parse(const std::vector<std::string>& args);
};
