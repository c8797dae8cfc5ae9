#pragma once

// The instance's side of the per-user instance channel: the listening socket
// and the connections of later starts, served on the JUCE message thread.

#include "app/InstanceSocket_linux.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace instance_socket
{
/** The listening socket, bound at paths.socket, or an invalid fd. boundPath is
    set as soon as the name exists, so that the owner removes it again. */
UniqueFd bindListeningSocket (const ChannelPaths& paths, std::string& boundPath);

/** The instance's side: accepts connections and reads each one's message, all
    on the message thread through JUCE's descriptor callbacks, with every socket
    non-blocking so that a client that never sends cannot stall the thread.

    The callbacks hold the server and their connection by shared pointer and
    check that they are still open: JUCE may call a callback once more after it
    was unregistered (it calls what it collected before the first callback of a
    round ran), and a callback may close the whole channel through onMessage. */
class Server final : public std::enable_shared_from_this<Server>
{
public:
    /** listeningSocket stays the caller's: it closes it after close(). */
    Server (int listeningSocket, std::function<void (const juce::String&)> callback);

    /** Starts serving; the server keeps itself alive through its callbacks. */
    void start();

    /** Drops every connection and stops serving. */
    void close();

private:
    struct Connection
    {
        UniqueFd fd;
        std::string received;
    };

    using ConnectionPtr = std::shared_ptr<Connection>;

    void acceptAll();
    void readFrom (const ConnectionPtr& connection);

    /** The client closed its sending side: the message is complete. */
    void finish (const ConnectionPtr& connection);
    void drop (const ConnectionPtr& connection);

    const int listening;
    std::function<void (const juce::String&)> onMessage;
    std::deque<ConnectionPtr> connections;
    bool open = true;
};
} // namespace instance_socket
