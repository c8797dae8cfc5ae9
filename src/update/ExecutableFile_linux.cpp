#include "update/ExecutableFile.h"

#include <unistd.h>

#include <vector>

// JUCE's currentExecutableFile is made from argv[0] and the current folder and
// follows one link only: a program started by its bare name through PATH is
// looked for in the current folder, and a link to a link ends at the second
// link. /proc/self/exe names the file the kernel executed, every link already
// resolved, whatever argv[0] says.
juce::File getRunningExecutableFile()
{
    std::vector<char> buffer (4096);

    for (;;)
    {
        const auto length = ::readlink ("/proc/self/exe", buffer.data(), buffer.size());

        if (length < 0)
            break;

        // A result that fills the buffer may have been cut short: read it again with more room.
        if (static_cast<std::size_t> (length) < buffer.size())
            return juce::File (juce::String::fromUTF8 (buffer.data(), static_cast<int> (length)));

        buffer.resize (buffer.size() * 2);
    }

    // Without /proc (a chroot that has none mounted), argv[0] is the only lead.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}
