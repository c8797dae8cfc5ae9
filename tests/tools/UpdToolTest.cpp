// Runs the ktrq4-upd executable (and, for --version, ktrq4-udev-rules) as a
// user would and checks what it prints and its exit status.

#include "support/PackageFixtures.h"
#include "update/Crc16.h"

#include <gtest/gtest.h>

namespace
{
// Holds the result of one child run: exitCode stays -1 when the process could not be started, and
// output holds only the one stream that was asked for.
struct ToolRun
{
    int exitCode = -1;
    juce::String output; // stdout or stderr, as asked
};

// Runs program with the arguments and returns its status and one output stream; the default
// program is the ktrq4-upd path the build defines, and the version tests pass the udev-rules tool
// instead.
ToolRun runTool (const juce::StringArray& arguments, bool wantStderr = false,
                 const char* program = KTRQ4_UPD_PATH)
{
    juce::StringArray command{program};
    command.addArray (arguments);

    juce::ChildProcess process;
    ToolRun run;

    // Only the chosen stream is captured; if start fails, the result keeps exitCode -1 and empty
    // output, which fails every status check that follows.
    if (!process.start (command,
                        wantStderr ? juce::ChildProcess::wantStdErr : juce::ChildProcess::wantStdOut))
        return run;

    // All output is read before waiting, so a child that writes a lot is not left blocked on a
    // full pipe while the test waits for it to exit.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    // getExitCode returns an unsigned value; the tests compare it as an int with 0, 1 and 2.
    run.exitCode = int (process.getExitCode());
    return run;
}

class UpdTool : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // Creates the file in the test folder; EXPECT rather than ASSERT lets the test go on and
    // report its own checks even if writing failed.
    juce::File write (const juce::String& name, const juce::MemoryBlock& data)
    {
        auto file = folder.getChildFile (name);

        // replaceWithData deletes the file for empty data; an empty section
        // file must exist and be empty.
        if (data.getSize() == 0)
            EXPECT_TRUE (file.create().wasOk());
        else
            EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

        return file;
    }

    // Records a failure that shows the raw output when it is not JSON, and still returns the var
    // so the caller's checks run and fail on their own.
    static juce::var parse (const ToolRun& run)
    {
        juce::var json;
        EXPECT_TRUE (juce::JSON::parse (run.output, json).wasOk()) << run.output;
        return json;
    }

    // createTempFile only names a path that does not exist yet; SetUp makes it a directory and
    // TearDown removes it with everything written into it.
    juce::File folder = juce::File::createTempFile ("ktrq4-upd-test");
};
} // namespace

TEST_F (UpdTool, InfoOnASoundPackage)
{
    const auto sections = makeSections (awkwardSizes, awkwardMarks);
    const auto file = write ("good.upd", buildUpdatePackage (123, sections));

    const auto run = runTool ({"info", file.getFullPathName()});
    EXPECT_EQ (run.exitCode, 0);

    const auto json = parse (run);
    EXPECT_EQ (json["file"].toString(), file.getFullPathName());
    EXPECT_TRUE (bool (json["valid"]));
    EXPECT_EQ (int (json["version"]), 123);
    EXPECT_EQ (int (json["headerVersion"]), 123);
    EXPECT_EQ (json["error"].toString(), "");

    // The total adds every section, marked or not, so payloadTotal must count unmarked sections
    // too.
    int total = 0;
    const auto* list = json["sections"].getArray();
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->size(), 10);

    for (int i = 0; i < 10; ++i)
    {
        const auto& entry = list->getReference (i);
        const auto& data = sections[size_t (i)].data;
        EXPECT_EQ (int (entry["number"]), i + 1);
        EXPECT_EQ (int (entry["size"]), int (data.getSize()));
        EXPECT_EQ (int (entry["checksum"]), int (crc16 (data.getData(), data.getSize())));
        // A section's transfer flag is true only where its mark is 'Y'.
        EXPECT_EQ (bool (entry["transfer"]), awkwardMarks[i] == 'Y');
        total += int (data.getSize());
    }

    EXPECT_EQ (int (json["payloadTotal"]), total);
}

TEST_F (UpdTool, InfoOnPackagesThatAreNotValid)
{
    const auto sections = makeSections (awkwardSizes, awkwardMarks);
    auto bytes = toBytes (buildUpdatePackage (110, sections));

    // Break the fourth section's checksum; keep a truncated copy as well.
    std::size_t checksumAt = 36;
    // The offset is 36, plus 38 and the data size for each of the first three sections, plus 36
    // and the fourth section's size; with sizes 0, 0, 0 and 10 it would be 36 + 3·38 + 36 + 10 =
    // 196.
    for (int i = 0; i < 3; ++i)
        checksumAt += 38 + awkwardSizes[size_t (i)];
    checksumAt += 36 + awkwardSizes[3];
    auto broken = bytes;
    // XOR with 0x10 flips one bit of that byte, so the file keeps its length and only the fourth
    // section's check fails.
    broken[checksumAt] ^= 0x10;

    struct Case
    {
        const char* name;
        juce::String path;
        int headerVersion;
        int sectionsListed;
        juce::StringArray errorWords;
    } cases[] = {
        {"checksum",
         write ("broken.upd", juce::MemoryBlock (broken.data(), broken.size())).getFullPathName(),
         110,
         3,
         {"section 4", "stored 0x", "computed 0x"}},
        {"truncated",
         write ("short.upd", juce::MemoryBlock (bytes.data(), 100)).getFullPathName(),
         110,
         1,
         {"offset 100", "header of section 2"}},
        {"header only",
         write ("tiny.upd", juce::MemoryBlock (bytes.data(), 20)).getFullPathName(),
         -1,
         0,
         {"offset 20", "file header"}},
        {"missing", folder.getChildFile ("none.upd").getFullPathName(), -1, 0, {"does not exist"}},
        {"a folder", folder.getFullPathName(), -1, 0, {"not a file"}},
    };

    // Every case must exit with 1, report version -1 and a payload total of 0, even when the
    // header version and some sections could still be read.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runTool ({"info", c.path});
        EXPECT_EQ (run.exitCode, 1);

        const auto json = parse (run);
        EXPECT_FALSE (bool (json["valid"]));
        EXPECT_EQ (int (json["version"]), -1);
        EXPECT_EQ (int (json["headerVersion"]), c.headerVersion);
        EXPECT_EQ (int (json["payloadTotal"]), 0);
        ASSERT_NE (json["sections"].getArray(), nullptr);
        // The checksum case lists the three sections before the bad one, the 100-byte copy lists
        // one, and the 20-byte copy lists none.
        EXPECT_EQ (json["sections"].getArray()->size(), c.sectionsListed);

        for (const auto& word : c.errorWords)
            EXPECT_TRUE (json["error"].toString().contains (word)) << json["error"].toString();
    }
}

TEST_F (UpdTool, BadCommandLinesGiveUsageAndStatus2)
{
    // Ten "Y:" entries are ten marked sections with no data file, so these cases fail on the other
    // arguments rather than on the section list.
    const juce::StringArray tenSections{"Y:", "Y:", "Y:", "Y:", "Y:", "Y:", "Y:", "Y:", "Y:", "Y:"};
    // Puts "pack" in front of the given options and appends the section entries after them.
    auto packWith = [&] (juce::StringArray head, const juce::StringArray& tail)
    {
        head.insert (0, "pack");
        head.addArray (tail);
        return head;
    };

    // Among these are a lowercase mark, an entry with no colon, only two sections, versions 0 and
    // 1000, and non-numeric versions; each must be refused.
    const juce::StringArray cases[] = {
        {},
        {"frobnicate"},
        {"info"},
        {"info", "a.upd", "b.upd"},
        {"info", ""},
        {"pack"},
        packWith ({"--version"}, {}),
        packWith ({"--output", "x.upd"}, tenSections),
        packWith ({"--version", "110"}, tenSections),
        packWith ({"--version", "0", "--output", "x.upd"}, tenSections),
        packWith ({"--version", "1000", "--output", "x.upd"}, tenSections),
        packWith ({"--version", "1.5", "--output", "x.upd"}, tenSections),
        packWith ({"--version", "abc", "--output", "x.upd"}, tenSections),
        packWith ({"--version", "110", "--output", "x.upd", "--bogus"}, tenSections),
        packWith ({"--version", "110", "--output", "x.upd"}, {"Y:", "Y:"}),
        packWith ({"--version", "110", "--output", "x.upd"},
                  {"Y:", "Y:", "Y:", "Y:", "y:", "Y:", "Y:", "Y:", "Y:", "Y:"}),
        packWith ({"--version", "110", "--output", "x.upd"},
                  {"Y:", "Y:", "Y:", "Y:", "Y", "Y:", "Y:", "Y:", "Y:", "Y:"}),
        {"--version", "extra"},
    };

    for (const auto& args : cases)
    {
        // Usage goes to stderr, so that stream is captured here.
        const auto run = runTool (args, true);
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains ("usage:")) << args.joinIntoString (" ") << "\n" << run.output;
    }

    // x.upd is a relative path, so a refused command line that still wrote its output would leave
    // it in the working directory.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("x.upd").exists());
}

TEST_F (UpdTool, PackBuildsWhatInfoAccepts)
{
    // The version is given dotted: "2.05" must be written as 205, which is what the expected
    // package is built with below.
    juce::StringArray args{"pack", "--version", "2.05", "--output",
                           folder.getChildFile ("out.upd").getFullPathName()};
    PackageSectionSources expected;

    for (int i = 0; i < 10; ++i)
    {
        const auto size = awkwardSizes[size_t (i)];
        // Sections 1, 4 and 7 are marked 'N', the rest 'Y'.
        const char mark = i % 3 == 1 ? 'N' : 'Y';
        // Each section's data comes from its own seed, 100 + i, so no two sections are alike.
        expected[size_t (i)].data = makeSectionData (size, std::uint32_t (100 + i));
        expected[size_t (i)].mark = mark;

        // An empty section may be given as an empty file or as no file at all.
        const bool noFile = size == 0 && i > 5;
        const auto file = noFile ? juce::File() : write ("s" + juce::String (i), expected[size_t (i)].data);
        // Each entry is the mark, a colon and the file path, with nothing after the colon when
        // there is no file.
        args.add (juce::String::charToString (mark) + ":" +
                  (noFile ? juce::String() : file.getFullPathName()));
    }

    const auto packed = runTool (args);
    ASSERT_EQ (packed.exitCode, 0) << packed.output;

    juce::MemoryBlock written;
    ASSERT_TRUE (folder.getChildFile ("out.upd").loadFileAsData (written));
    // The written package must match the fixture's build byte for byte, not just be accepted.
    EXPECT_TRUE (written == buildUpdatePackage (205, expected));

    const auto info = runTool ({"info", folder.getChildFile ("out.upd").getFullPathName()});
    EXPECT_EQ (info.exitCode, 0);
    EXPECT_EQ (int (parse (info)["version"]), 205);
}

TEST_F (UpdTool, PackRefusesWhatTheUpdaterWouldNotTake)
{
    const auto output = folder.getChildFile ("out.upd");
    // One zero-filled byte over the largest section the format allows.
    const auto big = write ("big.bin", juce::MemoryBlock (PackageFormat::maxSectionSize + 1, true));
    const auto one = write ("one.bin", juce::MemoryBlock (1, true));

    struct Case
    {
        const char* name;
        juce::StringArray sections;
        const char* errorWord;
    } cases[] = {
        {"a section of 16 MiB",
         {"Y:" + big.getFullPathName(), "Y:", "Y:", "Y:", "Y:", "Y:", "Y:", "Y:", "Y:", "Y:"},
         "16777215"},
        {"a missing data file",
         {"Y:" + one.getFullPathName(), "Y:" + folder.getChildFile ("nope").getFullPathName(),
          "Y:", "Y:", "Y:", "Y:", "Y:", "Y:", "Y:", "Y:"},
         "is not a file"},
        {"no data at all", {"Y:", "Y:", "Y:", "Y:", "Y:", "Y:", "Y:", "Y:", "Y:", "Y:"}, "no data"},
    };

    // Each case must exit with 1, name the problem on stderr, and leave no output file behind.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray args{"pack", "--version", "110", "--output", output.getFullPathName()};
        args.addArray (c.sections);

        const auto run = runTool (args, true);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains (c.errorWord)) << run.output;
        EXPECT_FALSE (output.exists());
    }
}

TEST (UpdToolSample, TheSamplePackageBesideTheProgramIsValid)
{
    // KTRQ4_SAMPLE_PACKAGE is a path the build defines; info must accept that package with status
    // 0.
    const auto run = runTool ({"info", KTRQ4_SAMPLE_PACKAGE});
    EXPECT_EQ (run.exitCode, 0) << run.output;
}

// Both tools name their version and the USB ids the build looks for; the
// default build looks for the placeholder ids and says so.
TEST (ToolVersion, NamesTheVersionAndTheUsbIds)
{
    // Nonzero when the build keeps the default USB ids.
    constexpr bool defaultUsbIds = KTRQ4_TESTS_DEFAULT_USB_IDS != 0;

    const struct
    {
        const char* program;
        const char* name;
    } tools[] = {{KTRQ4_UPD_PATH, "ktrq4-upd"}, {KTRQ4_UDEV_RULES_PATH, "ktrq4-udev-rules"}};

    for (const auto& tool : tools)
    {
        SCOPED_TRACE (tool.name);
        const auto run = runTool ({"--version"}, false, tool.program);
        EXPECT_EQ (run.exitCode, 0);

        const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
        ASSERT_GE (lines.size(), 2) << run.output;
        // The first line is the tool's name, a space and the project version.
        EXPECT_EQ (lines[0], juce::String (tool.name) + " " + KTRQ4_PROJECT_VERSION);
        // A dotted version, not an empty definition shared by tool and test.
        EXPECT_TRUE (lines[0].matchesWildcard ("* *.*.*", false)) << lines[0];

        if (defaultUsbIds)
        {
            // The default ids add a third line that warns about the placeholder ids and names the
            // -DKTRQ4_MIXER_USB_IDS= option.
            ASSERT_EQ (lines.size(), 3) << run.output;
            EXPECT_EQ (lines[1], "USB ids: 1209:0001");
            EXPECT_TRUE (lines[2].contains ("placeholder USB ids 1209:0001")) << lines[2];
            EXPECT_TRUE (lines[2].contains ("-DKTRQ4_MIXER_USB_IDS=")) << lines[2];
        }
        else
        {
            // Set ids give only the version and the ids, with no placeholder warning anywhere.
            EXPECT_EQ (lines.size(), 2) << run.output;
            EXPECT_TRUE (lines[1].startsWith ("USB ids: ")) << lines[1];
            EXPECT_FALSE (run.output.containsIgnoreCase ("placeholder")) << run.output;
        }
    }

    const auto help = runTool ({"help"}).output;
    // The help must mention the --version option.
    EXPECT_TRUE (help.contains ("ktrq4-upd --version"));

    // The help ends by naming the manual, a page a user can open.
    const auto manual = help.fromLastOccurrenceOf ("\nmanual: ", false, false).trim();
    EXPECT_TRUE (juce::File (manual).existsAsFile()) << help;
    EXPECT_TRUE (manual.endsWith ("package-tool.md")) << manual;
}

// ktrq4-udev-rules prints the rule for the build's ids and takes no argument
// but --version.
TEST (UdevRulesTool, PrintsTheRulesAndRefusesOtherArguments)
{
    // With no arguments the tool prints a hidraw rule that tags the device for uaccess and exits
    // 0.
    const auto rules = runTool ({}, false, KTRQ4_UDEV_RULES_PATH);
    EXPECT_EQ (rules.exitCode, 0);
    EXPECT_TRUE (rules.output.contains ("SUBSYSTEM==\"hidraw\"")) << rules.output;
    EXPECT_TRUE (rules.output.contains ("TAG+=\"uaccess\"")) << rules.output;

    // The exact vendor and product ids are checked only for the default build, whose ids the test
    // knows.
    if (KTRQ4_TESTS_DEFAULT_USB_IDS != 0)
    {
        EXPECT_TRUE (rules.output.contains ("ATTRS{idVendor}==\"1209\", ATTRS{idProduct}==\"0001\""))
            << rules.output;
    }

    // --help is not an option of this tool, and --version takes no further argument; both must
    // exit 2 with its usage line.
    const juce::StringArray refused[] = {{"--help"}, {"--version", "x"}};

    for (const auto& args : refused)
    {
        const auto run = runTool (args, true, KTRQ4_UDEV_RULES_PATH);
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains ("usage: ktrq4-udev-rules")) << run.output;
    }
}
