/*
 * Turns the bus's listing of id-table devices into the `devices` report, a padded text table or
 * one JSON object, together with the exit status it ends with. The small helpers usable, reasonOf
 * and fixOf judge each device once, so the table, the JSON and unusableDeviceText all give the
 * same verdict and advice. connectionSteps builds the English steps from the program's own texts:
 * it sets the loader to English and deletes the loader instance before returning.
 */
#include "DeviceReport.h"

#include "device/bus/usb/UsbDeviceTable.h"
#include "lang/FormatText.h"
#include "lang/TxtLoader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace
{
juce::String hex4 (std::uint16_t value)
{
    // toHexString drops leading zeros, so the result is padded to four digits: 165 gives "a5" and
    // then "00a5".
    return juce::String::toHexString (int (value)).paddedLeft ('0', 4);
}

juce::String idsOf (std::uint16_t vendorId, std::uint16_t productId)
{
    return hex4 (vendorId) + ":" + hex4 (productId);
}

juce::StringArray tableIds()
{
    juce::StringArray ids;
    // The id table's text is split on spaces, one id to each token.
    ids.addTokens (juce::String (usbDeviceIdsText()), " ", "");
    return ids;
}

#if defined(_WIN32)
// Windows lets every user open a HID device; access is refused while a
// program holds it without sharing, or where a security policy blocks it.
const char* const accessFix =
    "close the programs that may use the mixer, unplug it and plug it in again in update mode; "
    "where the PC's security policy blocks USB devices, ask its administrator";
const char* const hotplugName = "windows";
const char* const hotplugAnnouncedText = "Hot-plug: announced by Windows.\n";
const char* const hotplugPolledText =
    "Hot-plug: Windows does not announce it here; the bus looks for devices every second.\n";
#else
const char* const accessFix =
    "install the udev rule: ktrq4-udev-rules | sudo tee /etc/udev/rules.d/70-ktrq4-mixer.rules && "
    "sudo udevadm control --reload-rules && sudo udevadm trigger, then plug the mixer in again";
const char* const hotplugName = "udev";
const char* const hotplugAnnouncedText = "Hot-plug: announced by udev.\n";
const char* const hotplugPolledText =
    "Hot-plug: no udev daemon to announce it; the bus looks for devices every second.\n";
#endif

// Maps an errno from opening the device to advice. Any other error gives an empty string, and
// unusableDeviceText then leaves out the "; fix" part.
juce::String fixFor (int error)
{
    switch (error)
    {
        case EACCES:
        case EPERM:
            return accessFix;
        case EBUSY:
            return "close the program that holds the mixer (another updater, say) and try again";
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return "the mixer left while it was being opened; plug it in again";
        default:
            return {};
    }
}

const char* const notMixerFix =
    "it has the mixer's USB ids, but its HID reports are another device's; the updater leaves it alone";

/** A device that the updater can use: the mixer, and open. */
bool usable (const UsbHidBus::Listing& d)
{
    return d.openError == 0 && !d.notMixer;
}

/** Why a device cannot be used, in a few words: the system's text for its open error, except
    for a device that another program holds (the bus opens the mixer for one program at a time)
    and one that only shares the mixer's ids. */
juce::String reasonOf (const UsbHidBus::Listing& d)
{
    // A device that only shares the mixer's ids is reported as such before its open error is
    // looked at.
    if (d.notMixer)
        return "not a KTR-Q4 in update mode";

    if (d.openError == EBUSY)
        return "in use by another program";

    // Only reached for an unusable device that is the mixer, so openError is nonzero here.
    return std::strerror (d.openError);
}

juce::String fixOf (const UsbHidBus::Listing& d)
{
    return d.notMixer ? juce::String (notMixerFix) : fixFor (d.openError);
}

juce::var jsonOf (const UsbHidBus::Listing& d)
{
    auto o = std::make_unique<juce::DynamicObject>();
    // A bus number of zero or less is written as JSON null; the text table shows it as "-".
    o->setProperty ("bus", d.number > 0 ? juce::var (d.number) : juce::var());
    o->setProperty ("node", juce::String (d.path));
    o->setProperty ("vendorId", hex4 (d.vendorId));
    o->setProperty ("productId", hex4 (d.productId));
    o->setProperty ("typeCode", d.typeCode);
    o->setProperty ("firmwareVersion", d.version);
    o->setProperty ("firmware", versionNumberText (d.version));
    o->setProperty ("mixer", !d.notMixer);
    o->setProperty ("accessible", usable (d));
    // A usable device gets null for error and fix, so scripts can test the field instead of
    // parsing text.
    o->setProperty ("error", usable (d) ? juce::var() : juce::var (reasonOf (d)));
    o->setProperty ("fix", usable (d) ? juce::var() : juce::var (fixOf (d)));
    return juce::var (o.release());
}
} // namespace

juce::String unusableDeviceText (const UsbHidBus::Listing& d)
{
    juce::String text;

    if (d.notMixer)
        text << juce::String (d.path) << " is " << reasonOf (d);
    else
        text << "cannot open " << juce::String (d.path) << ": " << reasonOf (d);

    // The fix is appended only when there is one: an errno that fixFor does not know adds nothing.
    if (const auto fix = fixOf (d); fix.isNotEmpty())
        text << "; " << fix;

    return text;
}

DeviceReport describeDevices (const std::vector<UsbHidBus::Listing>& devices, bool json,
                              bool hotplugAnnounced)
{
    // The exit status goes by the best device found. A usable mixer wins over one that cannot be
    // opened, which wins over none. A mixer with EACCES next to a device that only shares the ids
    // gives devicesNoAccess (3).
    bool anyUsable = false, anyMixer = false;

    for (const auto& d : devices)
    {
        anyUsable = anyUsable || usable (d);
        anyMixer = anyMixer || !d.notMixer;
    }

    DeviceReport report;
    report.exitStatus = anyUsable ? devicesMixerReady : anyMixer ? devicesNoAccess : devicesNoMixer;

    const auto ids = tableIds();
    const bool placeholder = usbIdsArePlaceholders();

    if (json)
    {
        juce::Array<juce::var> list;

        for (const auto& d : devices)
            list.add (jsonOf (d));

        juce::Array<juce::var> idList;

        for (const auto& id : ids)
            idList.add (id);

        auto o = std::make_unique<juce::DynamicObject>();
        o->setProperty ("usbIds", idList);
        o->setProperty ("placeholderIds", placeholder);
        // Without an announcing service the JSON says "polling" instead of the service's name.
        o->setProperty ("hotplug", hotplugAnnounced ? hotplugName : "polling");
        o->setProperty ("devices", list);
        // The true argument puts the whole object on one line, and the newline ends it.
        report.text = juce::JSON::toString (juce::var (o.release()), true) + "\n";
        return report;
    }

    auto& t = report.text;

    if (placeholder)
        t << "Note: " << usbIdsPlaceholderNotice() << "\n";

    if (devices.empty())
    {
        t << "No KTR-Q4 found on the USB bus (USB ids " << ids.joinIntoString (", ") << ").\n"
          << connectionSteps();
    }
    else
    {
        // Each column is as wide as its widest cell and two spaces, and no
        // narrower than a hidraw node's listing needs: bus numbers run to ten
        // digits and Windows' device paths are long.
        std::vector<juce::StringArray> rows{{"bus", "node", "ids", "type", "firmware", "access"}};

        for (const auto& d : devices)
            rows.push_back ({d.number > 0 ? juce::String (d.number) : juce::String ("-"),
                             juce::String (d.path), idsOf (d.vendorId, d.productId),
                             juce::String (d.typeCode), versionNumberText (d.version),
                             usable (d) ? juce::String ("yes") : "no: " + reasonOf (d)});

        // Minimum widths: "/dev/hidraw4" has 12 characters, so its column stays 14 wide and is
        // padded to 16. The last column is never padded, so its minimum is 0.
        std::vector<int> widths{3, 14, 9, 4, 8, 0};

        for (const auto& row : rows)
            for (int c = 0; c < row.size(); ++c)
                widths[size_t (c)] = std::max (widths[size_t (c)], row[c].length());

        for (const auto& row : rows)
        {
            // Every cell but the last is padded, so rows carry no trailing spaces.
            for (int c = 0; c + 1 < row.size(); ++c)
                t << row[c].paddedRight (' ', widths[size_t (c)] + 2);

            t << row[row.size() - 1] << "\n";
        }

        for (const auto& d : devices)
            if (!usable (d))
                t << unusableDeviceText (d) << "\n";

        // Only devices that share the mixer's ids: the mixer itself is not there.
        if (!anyMixer)
            t << "No KTR-Q4 in update mode found on the USB bus.\n" << connectionSteps();
    }

    // Both text branches end with the hot-plug line; the JSON branch has already returned with it
    // in "hotplug".
    t << (hotplugAnnounced ? hotplugAnnouncedText : hotplugPolledText);
    return report;
}

juce::String connectionSteps()
{
    auto* loader = TxtLoader::getInstance();
    // The steps are always English, whatever language the user has chosen.
    loader->setLanguage (langEnglish);

    const auto model = loader->getText (strModelName);
    const auto* m = model.toRawUTF8();
    const juce::StringArray lines{
        formatText (loader->getText (strNotRecognized), m),
        formatText (loader->getText (strStepConnect), m),
        formatText (loader->getText (strStepUpdateMode), m, "BACK", "PARAMETER1 LEFT"),
        loader->getText (strStepRestart),
    };

    juce::String text;

    for (auto line : lines)
        text << line.replace ("\r", "").replace (" \n", " ").replace ("\n", " ") << "\n";

    // The loader instance is deleted here, so it does not outlive this call.
    TxtLoader::deleteInstance();
    return text;
}
