#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Keeps the program to one running instance per user, and hands the command
    line of a second start to the running instance.

    The instance is whichever process holds an advisory lock on
    <folder>/<key>.lock. The kernel drops the lock with its process, so a run
    that crashed never blocks the next start, and of two starts at the same
    moment exactly one gets it. The holder listens on the Unix-domain socket
    <folder>/<key>.sock. A later start finds the lock taken, connects, sends its
    command line as UTF-8 (ended by closing its sending side) and waits for a
    one-byte acknowledgement.

    The channel never stops a start: whenever it cannot be set up (no usable
    folder, a socket path longer than the system allows, a file or socket
    error) the process is the instance. Once the lock is held, though, a later
    start always steps back, even when it cannot reach the instance: two
    updaters writing into one mixer are worse than a command line that got lost.

    The lock file stays in the folder when the instance ends. Removing it would
    let a start that still has the old file open and a start that creates a new
    one both hold "the" lock.

    The Linux backend serves the socket on the JUCE message thread and starts no
    thread of its own. Nothing is written outside the folder.
*/
class InstanceChannel
{
public:
    enum class Role
    {
        primary, // this process is the instance
        passedOn // another instance of this user runs; the command line went to it
    };

    /** The longest command line the instance takes, in bytes of UTF-8. A longer
        one is dropped by the instance (the sender still steps back). */
    static constexpr int maxMessageBytes = 64 * 1024;

    /** key: the application name (a file name, e.g. "KTRQ4MixerUpdateProgram");
        folder: where the lock and the socket live. Does nothing until claimOrPassOn. */
    explicit InstanceChannel (const juce::String& key, const juce::File& folder = defaultFolder());

    /** Stops listening, closes and removes its socket file, then releases the lock.
        On the message thread when listen was called. */
    ~InstanceChannel();

    InstanceChannel (const InstanceChannel&) = delete;
    InstanceChannel& operator= (const InstanceChannel&) = delete;

    /** Claims this user's instance, or hands commandLine to the running one.

        passedOn: another instance of this user runs; the command line was handed
        to it, or could not be within connectTimeoutMs (it may be hung). The caller
        exits with status 0 at once.
        primary: this process is the instance, also whenever the channel cannot be
        set up. The socket listens from here on: later starts queue in it until
        listen is called.

        The whole hand-over (connecting, sending, waiting for the acknowledgement)
        stays within connectTimeoutMs. Blocks the calling thread for that long at
        most; any thread may call it, once. A later call returns the first result. */
    Role claimOrPassOn (const juce::String& commandLine, int connectTimeoutMs = 2000);

    /** Primary only, on the message thread, with the JUCE MessageManager in
        existence: from now on each later start's command line is handed to
        onMessage on the message thread. onMessage may destroy this channel.
        Does nothing when this process is not the instance or has no socket. */
    void listen (std::function<void (const juce::String&)> onMessage);

    /** $XDG_RUNTIME_DIR when it is set and is a directory owned by this user that
        no one else may write to; otherwise /tmp/ktrq4-<uid>, created with mode
        0700. An existing /tmp/ktrq4-<uid> that is not this user's, not mode 0700,
        or a symbolic link is refused: the result is then an empty File, and the
        channel cannot be set up. */
    static juce::File defaultFolder();

    /** defaultFolder's rule with its inputs given: runtimeDir stands for
        $XDG_RUNTIME_DIR (empty when unset), fallbackParent for /tmp. */
    static juce::File chooseFolder (const juce::String& runtimeDir, const juce::File& fallbackParent);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
