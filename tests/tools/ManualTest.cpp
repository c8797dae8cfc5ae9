// Where the tool finds its manual: the installed copy first, then a docs
// folder beside the executable, then the source tree it was built from.

#include "../../tools/ktrq4-upd/Manual.h"

#include <gtest/gtest.h>

namespace
{
class ManualPage : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (root.createDirectory()); }
    void TearDown() override { root.deleteRecursively(); }

    juce::File put (const juce::String& relativePath)
    {
        const auto file = root.getChildFile (relativePath);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithText ("# page\n"));
        return file;
    }

    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("ktrq4-manual", "");
};

TEST_F (ManualPage, PrefersTheInstalledCopyThenTheFolderBesideThenTheSource)
{
    const auto executable = root.getChildFile ("usr/bin/ktrq4-upd");
    const auto installed = root.getChildFile ("usr/share/doc/ktrq4-updater/docs/package-tool.md");
    const auto beside = root.getChildFile ("usr/bin/docs/package-tool.md");
    const auto source = juce::File (KTRQ4_SOURCE_DOCS_DIR).getChildFile ("package-tool.md");
    ASSERT_TRUE (source.existsAsFile()) << "the source's manual page: " << source.getFullPathName();

    // Each step adds one copy; the answer is the most specific copy present.
    EXPECT_EQ (manualPagePath (executable, "package-tool.md"), source.getFullPathName());

    put ("usr/bin/docs/package-tool.md");
    EXPECT_EQ (manualPagePath (executable, "package-tool.md"), beside.getFullPathName());

    put ("usr/share/doc/ktrq4-updater/docs/package-tool.md");
    EXPECT_EQ (manualPagePath (executable, "package-tool.md"), installed.getFullPathName());
}

TEST_F (ManualPage, APageFoundNowhereIsNamedByItsPlaceInTheSource)
{
    const auto executable = root.getChildFile ("bin/ktrq4-upd");
    EXPECT_EQ (manualPagePath (executable, "no-such-page.md"),
               "docs/no-such-page.md of the updater's source");
}
} // namespace
