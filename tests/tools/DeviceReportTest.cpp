// What `ktrq4-upd devices` makes of the bus's listing, case by case, and the
// command run as a user would on this machine.

#include "../tools/ktrq4-upd/DeviceReport.h"
#include "device/bus/usb/UsbDeviceTable.h"
#include "support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace
{
using Listing = UsbHidBus::Listing;

// Fields in the order the assertions read them: bus number (0 shows as "-" in the table and is
// left out of JSON), node, vendor id, product id, type code, firmware version in hundredths (105
// prints as 1.05), then the errno of the open, where 0 means accessible.
const Listing openMixer{1, "/dev/hidraw3", 0x1209, 0x0001, 14, 105, 0};
const Listing deniedMixer{0, "/dev/hidraw7", 0x1209, 0x0001, 14, 207, EACCES};
const Listing busyMixer{0, "/dev/hidraw8", 0x1209, 0x0001, 14, 100, EBUSY};
// The trailing true makes describeDevices treat the node as not a mixer, so it never counts as one
// for the exit status.
const Listing keyboard{0,   "/dev/hidraw4", 0x1209, 0x0001, 14, 110, 0,
                       true}; // the mixer's ids, not its reports

TEST (DeviceReport, ExitStatusSaysWhetherAMixerCanBeUsed)
{
    // The cases show the rule. Status 0 if any mixer opens. Status 3 if a mixer is present but
    // none opens, whether denied or busy. Status 1 if no mixer is listed, and a node that is not
    // the mixer does not count.
    const struct
    {
        const char* name;
        std::vector<Listing> devices;
        int status;
    } cases[] = {
        {"nothing", {}, 1},
        {"one that opens", {openMixer}, 0},
        {"denied only", {deniedMixer}, 3},
        {"denied and busy", {deniedMixer, busyMixer}, 3},
        {"one opens, one denied", {openMixer, deniedMixer}, 0},
        {"only a device that is not the mixer", {keyboard}, 1},
        {"one that is not the mixer, one busy", {keyboard, busyMixer}, 3},
        {"one that is not the mixer, one that opens", {openMixer, keyboard}, 0},
    };

    for (const auto& c : cases)
    {
        // Each case runs with both text (false) and JSON (true) output, so the status must not
        // depend on the format.
        EXPECT_EQ (describeDevices (c.devices, false, true).exitStatus, c.status) << c.name;
        EXPECT_EQ (describeDevices (c.devices, true, true).exitStatus, c.status) << c.name;
    }
}

TEST (DeviceReport, TableNamesEveryDeviceAndTheFixForOneThatCannotBeOpened)
{
    // With the third argument false, the report includes the note that no udev daemon runs, which
    // is checked further down.
    const auto text = describeDevices ({openMixer, deniedMixer, busyMixer}, false, false).text;

    // Firmware 105 prints as 1.05 and 207 as 2.07. The bus column shows "-" for bus 0.
    EXPECT_TRUE (text.contains ("1    /dev/hidraw3    1209:0001  14    1.05      yes\n")) << text;
    EXPECT_TRUE (text.contains ("-    /dev/hidraw7    1209:0001  14    2.07      no: Permission denied\n"))
        << text;
    EXPECT_TRUE (text.contains ("cannot open /dev/hidraw7: Permission denied; install the udev rule: "
                                "ktrq4-udev-rules | sudo tee /etc/udev/rules.d/70-ktrq4-mixer.rules"))
        << text;
    // The bus opens the mixer for one program at a time: another updater holds it.
    EXPECT_TRUE (
        text.contains ("-    /dev/hidraw8    1209:0001  14    1.00      no: in use by another program\n"))
        << text;
    EXPECT_TRUE (text.contains ("cannot open /dev/hidraw8: in use by another program; close the program that "
                                "holds the mixer (another updater, say) and try again"))
        << text;
    // A node that opens gets a row but no fix line.
    EXPECT_FALSE (text.contains ("cannot open /dev/hidraw3")) << text;
    EXPECT_TRUE (text.contains ("no udev daemon")) << text;

    // A build that looks for the placeholder ids says so first.
    EXPECT_EQ (text.startsWith ("Note: this build looks for the placeholder USB ids 1209:0001"),
               usbIdsArePlaceholders())
        << text;
}

TEST (DeviceReport, ColumnsStayApartForLongNumbersAndPaths)
{
    // Bus numbers start from a large base chosen per run, and Windows names a
    // device by a long interface path: every column still starts where its
    // heading does, at least two spaces after the cell before it.
    const Listing windowsMixer{
        1058014631, "\\\\?\\hid#vid_1209&pid_0001#7&2a3b&0&0000#{4d1e55b2}", 0x1209, 0x0001, 14, 105, 0};
    const auto text = describeDevices ({windowsMixer, deniedMixer}, false, false).text;
    auto lines = juce::StringArray::fromLines (text);
    lines.removeEmptyStrings();
    // Lines before the heading row, such as the placeholder-id note, are skipped until the row
    // starting with "bus ".
    int header = 0;

    while (header < lines.size() && !lines[header].startsWith ("bus "))
        ++header;

    // Both data rows must follow the heading, or the index reads below would go past the array.
    ASSERT_LT (header + 2, lines.size()) << text;

    const juce::String headings[] = {"node", "ids", "type", "firmware", "access"};
    const juce::String firstRow[] = {juce::String (windowsMixer.path), "1209:0001", "14", "1.05", "yes"};
    const juce::String secondRow[] = {"/dev/hidraw7", "1209:0001", "14", "2.07", "no: Permission denied"};

    for (size_t c = 0; c < 5; ++c)
    {
        // Each column's start is taken from its heading. Each cell of both rows must begin at that
        // offset, and the two characters before it in the first row must be spaces. The long
        // Windows path is the cell most likely to run into the next column.
        const int column = lines[header].indexOf (headings[c]);
        // Greater than 0 also requires that the heading is found and is not the bus column at the
        // line's start.
        ASSERT_GT (column, 0) << headings[c];
        EXPECT_TRUE (lines[header + 1].substring (column).startsWith (firstRow[c])) << headings[c] << "\n"
                                                                                    << text;
        EXPECT_TRUE (lines[header + 2].substring (column).startsWith (secondRow[c])) << headings[c] << "\n"
                                                                                     << text;
        EXPECT_EQ (lines[header + 1].substring (column - 2, column), "  ") << headings[c] << "\n" << text;
    }

    // The ten-digit bus number still leaves two spaces before the node column.
    EXPECT_TRUE (lines[header + 1].startsWith ("1058014631  ")) << text;
}

TEST (DeviceReport, ADeviceThatOnlySharesTheMixersIdsIsNamedAndTheMixerIsStillMissing)
{
    // The third argument true is the case in which the report says hot-plug is announced by udev.
    const auto text = describeDevices ({keyboard}, false, true).text;

    EXPECT_TRUE (
        text.contains ("-    /dev/hidraw4    1209:0001  14    1.10      no: not a KTR-Q4 in update mode\n"))
        << text;
    EXPECT_TRUE (
        text.contains ("/dev/hidraw4 is not a KTR-Q4 in update mode; it has the mixer's USB ids, but its "
                       "HID reports are another device's"))
        << text;
    EXPECT_TRUE (text.contains ("No KTR-Q4 in update mode found on the USB bus.")) << text;
    EXPECT_TRUE (text.contains (connectionSteps())) << text;

    // Beside a mixer it is only named.
    const auto withMixer = describeDevices ({openMixer, keyboard}, false, true).text;
    EXPECT_TRUE (withMixer.contains ("/dev/hidraw4 is not a KTR-Q4 in update mode")) << withMixer;
    EXPECT_FALSE (withMixer.contains ("No KTR-Q4")) << withMixer;
}

TEST (DeviceReport, NothingFoundTellsHowToConnectTheMixer)
{
    const auto text = describeDevices ({}, false, true).text;
    EXPECT_TRUE (
        text.contains ("No KTR-Q4 found on the USB bus (USB ids " + juce::String (usbDeviceIdsText()) + ")."))
        << text;
    EXPECT_TRUE (text.contains ("USB")) << text;
    EXPECT_TRUE (text.contains ("Hot-plug: announced by udev.")) << text;
}

TEST (DeviceReport, JsonCarriesEveryFieldForScripts)
{
    juce::var json;
    const auto text = describeDevices ({openMixer, deniedMixer, keyboard}, true, true).text;
    ASSERT_TRUE (juce::JSON::parse (text, json).wasOk()) << text;

    // One usbIds entry per table row. The first entry equals the first space-separated token of
    // usbDeviceIdsText.
    EXPECT_EQ (json["usbIds"].size(), usbDeviceTableSize);
    EXPECT_EQ (json["usbIds"][0].toString(),
               juce::String (usbDeviceIdsText()).upToFirstOccurrenceOf (" ", false, false));
    EXPECT_EQ (bool (json["placeholderIds"]), usbIdsArePlaceholders());
    EXPECT_EQ (json["hotplug"].toString(), "udev");
    ASSERT_EQ (json["devices"].size(), 3);

    const auto& open = json["devices"][0];
    EXPECT_EQ (int (open["bus"]), 1);
    EXPECT_EQ (open["node"].toString(), "/dev/hidraw3");
    EXPECT_EQ (open["vendorId"].toString(), "1209");
    EXPECT_EQ (open["productId"].toString(), "0001");
    EXPECT_EQ (int (open["typeCode"]), 14);
    EXPECT_EQ (int (open["firmwareVersion"]), 105);
    EXPECT_EQ (open["firmware"].toString(), "1.05");
    EXPECT_TRUE (bool (open["mixer"]));
    EXPECT_TRUE (bool (open["accessible"]));
    // An accessible device has neither an error nor a fix key, so both read as void.
    EXPECT_TRUE (open["error"].isVoid());
    EXPECT_TRUE (open["fix"].isVoid());

    const auto& denied = json["devices"][1];
    // Bus 0 is left out rather than written as zero, matching the dash in the table.
    EXPECT_TRUE (denied["bus"].isVoid());
    EXPECT_FALSE (bool (denied["accessible"]));
    EXPECT_EQ (denied["error"].toString(), "Permission denied");
    EXPECT_TRUE (denied["fix"].toString().startsWith ("install the udev rule")) << denied["fix"].toString();
    EXPECT_TRUE (bool (denied["mixer"]));

    const auto& other = json["devices"][2];
    EXPECT_TRUE (other["bus"].isVoid());
    EXPECT_FALSE (bool (other["mixer"]));
    EXPECT_FALSE (bool (other["accessible"]));
    EXPECT_EQ (other["error"].toString(), "not a KTR-Q4 in update mode");
    EXPECT_TRUE (other["fix"].toString().contains ("the updater leaves it alone")) << other["fix"].toString();
}

/** The hidraw nodes of this machine with ids of the table, read from sysfs
    (uevent line HID_ID=bus:vendor:product in hex). */
int mixerNodesOnThisMachine()
{
    // Counts one for each matching HID_ID line. The . and .. entries and nodes without a readable
    // uevent file open nothing, so they add nothing.
    int count = 0;

    if (DIR* dir = opendir ("/sys/class/hidraw"))
    {
        while (auto* entry = readdir (dir))
        {
            std::ifstream uevent (std::string ("/sys/class/hidraw/") + entry->d_name + "/device/uevent");
            std::string line;

            while (std::getline (uevent, line))
            {
                unsigned busType = 0, vendor = 0, product = 0;

                // A line such as HID_ID=0003:00001209:00000001 gives vendor 0x1209 and product
                // 0x0001. usbDeviceTypeCode is negative for ids not in the table, and the bus type
                // is read but not used.
                if (std::sscanf (line.c_str(), "HID_ID=%x:%x:%x", &busType, &vendor, &product) == 3 &&
                    usbDeviceTypeCode (std::uint16_t (vendor), std::uint16_t (product)) >= 0)
                    ++count;
            }
        }

        closedir (dir);
    }

    return count;
}

TEST (DevicesCommand, ListsWhatThisMachineHas)
{
    // KTRQ4_UPD_PATH must name the built tool by path, because ProcessRunner spawns without a PATH
    // search.
    ProcessRunner run ({KTRQ4_UPD_PATH, "devices", "--json"});
    ASSERT_TRUE (run.started());
    const int status = run.wait();

    juce::var json;
    // The JSON is parsed whatever the exit status, since a status of 1 or 3 still comes with a
    // full listing.
    ASSERT_TRUE (juce::JSON::parse (run.out(), json).wasOk()) << run.out() << run.err();
    const int nodes = mixerNodesOnThisMachine();
    // The tool's device count must equal the sysfs count, so the test holds whatever is plugged
    // into the machine.
    EXPECT_EQ (json["devices"].size(), nodes);
    EXPECT_EQ (bool (json["placeholderIds"]), usbIdsArePlaceholders());

    // Without udev's control socket the tool must report polling. When the socket exists, the
    // hotplug value is not checked.
    if (access ("/run/udev/control", F_OK) != 0)
    {
        EXPECT_EQ (json["hotplug"].toString(), "polling");
    }

    // The status is checked only when no mixer node exists. With one present, it depends on
    // whether this user may open it.
    if (nodes == 0)
    {
        EXPECT_EQ (status, 1);

        ProcessRunner text ({KTRQ4_UPD_PATH, "devices"});
        ASSERT_TRUE (text.started());
        EXPECT_EQ (text.wait(), 1);
        EXPECT_TRUE (text.out().contains ("No KTR-Q4 found on the USB bus")) << text.out();
    }
}

TEST (DevicesCommand, RefusesAnythingButJson)
{
    ProcessRunner run ({KTRQ4_UPD_PATH, "devices", "--all"});
    ASSERT_TRUE (run.started());
    // Status 2 for a refused option is distinct from 1 (no mixer) and 3 (a mixer that cannot be
    // opened).
    EXPECT_EQ (run.wait(), 2);
    EXPECT_TRUE (run.err().contains ("--all")) << run.err();
}
} // namespace
