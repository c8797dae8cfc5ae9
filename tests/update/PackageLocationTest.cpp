// The program looks for its package in the folder of its own executable file,
// also when it is started through the link that an installation puts on the
// PATH. A copy of a probe program is laid out as an installation lays out the
// updater (lib/ktrq4-updater/ holds the file, bin/ktrq4-updater links to it),
// started each way a shell or a desktop entry starts it, and asked where it
// looks.

#include "update/UpdatePackage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace
{
class InstalledProbe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The real path of the scratch folder, so that a /tmp that is itself a
        // link cannot make a right answer look wrong.
        auto scratch = juce::File::createTempFile ("ktrq4-location");
        ASSERT_TRUE (scratch.createDirectory());
        char resolved[PATH_MAX];
        ASSERT_NE (::realpath (scratch.getFullPathName().toRawUTF8(), resolved), nullptr);
        root = juce::File (juce::String::fromUTF8 (resolved));

        programFolder = root.getChildFile ("lib/ktrq4-updater");
        ASSERT_TRUE (programFolder.createDirectory());
        ASSERT_TRUE (juce::File (KTRQ4_PACKAGE_LOCATION_PROBE)
                         .copyFileTo (programFolder.getChildFile ("KTR-Q4UpdateProgram")));
        ASSERT_TRUE (programFolder.getChildFile ("KTR-Q4UpdateProgram").setExecutePermission (true));

        ASSERT_TRUE (root.getChildFile ("bin").createDirectory());
        ASSERT_TRUE (root.getChildFile ("elsewhere").createDirectory());
        ASSERT_TRUE (root.getChildFile ("alternatives").createDirectory());
        link ("../lib/ktrq4-updater/KTR-Q4UpdateProgram", "bin/ktrq4-updater");
        link (root.getChildFile ("bin/ktrq4-updater").getFullPathName(), "alternatives/updater");
    }

    void TearDown() override { root.deleteRecursively(); }

    void link (const juce::String& target, const juce::String& name)
    {
        ASSERT_EQ (::symlink (target.toRawUTF8(), root.getChildFile (name).getFullPathName().toRawUTF8()), 0)
            << name;
    }

    /** What the probe prints when sh runs this command in the scratch folder. */
    juce::String runShell (const juce::String& command)
    {
        juce::ChildProcess child;
        const auto line = "cd '" + root.getFullPathName() + "' && " + command;

        if (!child.start (juce::StringArray{"/bin/sh", "-c", line}))
            return "(did not start)";

        const auto output = child.readAllProcessOutput().trim();
        child.waitForProcessToFinish (10000);
        return child.getExitCode() == 0 ? output
                                        : "(exit " + juce::String (child.getExitCode()) + ") " + output;
    }

    juce::File root, programFolder;
};
} // namespace

TEST_F (InstalledProbe, LooksBesideItsOwnFileHoweverItIsStarted)
{
    const auto expected = programFolder.getChildFile ("2CH_MIXER_UP.upd").getFullPathName();

    const struct
    {
        const char* how;
        const char* command;
    } starts[] = {
        {"its own file by full path", "exec \"$PWD/lib/ktrq4-updater/KTR-Q4UpdateProgram\""},
        {"the link by full path", "exec \"$PWD/bin/ktrq4-updater\""},
        {"the link by a relative path", "exec bin/ktrq4-updater"},
        // As a desktop entry's Exec=ktrq4-updater and a terminal start it:
        // argv[0] is the bare name, and the current folder is anywhere.
        {"the link by name on PATH, elsewhere", "cd elsewhere && PATH=\"$OLDPWD/bin\" exec ktrq4-updater"},
        // A link to the link, as an alternatives system makes.
        {"a link to the link by full path", "exec \"$PWD/alternatives/updater\""},
        {"a link to the link by name on PATH", "PATH=\"$PWD/alternatives\" && cd elsewhere && exec updater"},
    };

    for (const auto& start : starts)
        EXPECT_EQ (runShell (start.command), expected) << start.how;
}
