// Runs the fuzzing entry point over files named on the command line, so the
// corpus can be replayed by a compiler without libFuzzer (and under the
// address sanitizer) as an ordinary test.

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
            files = path.findChildFiles (juce::File::findFiles, false);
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

            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (data.getData()), data.getSize());
            ++replayed;
        }
    }

    std::printf ("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
