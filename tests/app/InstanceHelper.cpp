#include "app/InstanceHelper.h"

#include "app/InstanceChannel.h"
#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
/** One line, unbuffered, so that the test reads it while this process runs. */
void say (const juce::String& line)
{
    const auto text = (line + "\n").toStdString();
    std::size_t written = 0;

    while (written < text.size())
    {
        const auto n = ::write (1, text.data() + written, text.size() - written);

        if (n <= 0)
            return;

        written += std::size_t (n);
    }
}

/** Counts this helper in at the barrier (a shared int in the file) and waits
    until all `helpers` have come. Spinning, not sleeping: the last one to
    arrive releases the others while they run, so that they claim within
    microseconds of each other, as two starts at the same moment do. */
void waitAtBarrier (const char* barrierFile, int helpers)
{
    const int fd = ::open (barrierFile, O_RDWR | O_CLOEXEC);

    if (fd < 0)
        return;

    void* mapped = ::mmap (nullptr, sizeof (int), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close (fd);

    if (mapped == MAP_FAILED)
        return;

    auto* arrived = static_cast<int*> (mapped);
    __atomic_add_fetch (arrived, 1, __ATOMIC_ACQ_REL);

    while (__atomic_load_n (arrived, __ATOMIC_ACQUIRE) < helpers)
    {
    }

    ::munmap (mapped, sizeof (int));
}
} // namespace

int runInstanceHelper (int argc, char** argv)
{
    // A helper that the test lost track of ends on its own.
    ::alarm (120);

    if (argc < 5)
        return 64;

    const juce::File folder (juce::String::fromUTF8 (argv[2]));
    const auto key = juce::String::fromUTF8 (argv[3]);
    const auto commandLine = juce::String::fromUTF8 (argv[4]);

    juce::ScopedJuceInitialiser_GUI juce;
    InstanceChannel channel (key, folder);

    // Everything else is ready, so that the helpers released together claim together.
    if (argc > 6)
        waitAtBarrier (argv[5], std::atoi (argv[6]));

    const auto role = channel.claimOrPassOn (commandLine, 10000);
    say (role == InstanceChannel::Role::primary ? "primary" : "passedOn");

    if (role == InstanceChannel::Role::passedOn)
        return 0;

    bool quit = false;
    channel.listen ([] (const juce::String& message) { say ("received:" + message); });
    QuitSignals::Watcher watcher ([&quit] { quit = true; });

    while (!quit)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    return 0;
}
