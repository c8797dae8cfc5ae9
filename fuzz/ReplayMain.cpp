// Runs the fuzzing entry point over files and folders named on the command
// line, so the corpus can be replayed by a compiler without libFuzzer (and
// under the address sanitizer) as an ordinary test, and a finding can be
// replayed in any build.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

int main (int argc, char* argv[])
{
    int replayed = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::File path (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
        juce::Array<juce::File> files;

        if (path.isDirectory())
        {
            files = path.findChildFiles (juce::File::findFiles, false);
            files.sort();
        }
        else
            files.add (path);

        for (const auto& file : files)
        {
            juce::MemoryBlock data;

            if (!file.loadFileAsData (data))
            {
                std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }

            // Named before it runs: an input that breaks an invariant aborts the
            // program, and the last name printed is the one to look at.
            std::fprintf (stderr, "%s\n", file.getFullPathName().toRawUTF8());
            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (data.getData()), data.getSize());
            ++replayed;
        }
    }

    std::printf ("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
