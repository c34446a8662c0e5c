// What the desktop chat client answers on the presence socket: arbitrary bytes, sent through a socket pair
// whose far end then stops writing, drained as frames of a header and a payload. Each frame is read whole or
// the socket is closed; nothing may be read past the limit or allocated from the announced size.
#include <client/session/discordpresence.h>

#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class ReplyReader : public DiscordPresence {
public:
    using DiscordPresence::adoptPipe;
    using DiscordPresence::drainResponses;
    using DiscordPresence::pipeClose;
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int ends[2];
    if(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    // What does not fit the socket's buffer at once is left out.
    size_t sent = 0;
    while(sent < size) {
        const ssize_t result = send(ends[0], data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if(result <= 0)
            break;
        sent += static_cast<size_t>(result);
    }
    // The end of the stream stops a read waiting for more; the far end stays open, as a live peer's does.
    shutdown(ends[0], SHUT_WR);
    ReplyReader reader;
    reader.adoptPipe(ends[1]);
    reader.drainResponses();
    // A second drain finds the end of the stream, a partial header, or nothing when the first already closed
    // the socket.
    reader.drainResponses();
    reader.pipeClose();
    close(ends[0]);
    return 0;
}
