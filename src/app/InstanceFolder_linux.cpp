// The per-user instance channel's folder: where this user's lock and socket
// live.

#include "app/InstanceChannel.h"

#include "app/InstanceSocket_linux.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

juce::File InstanceChannel::defaultFolder()
{
    const char* runtimeDir = std::getenv ("XDG_RUNTIME_DIR");
    juce::String runtime;

    if (runtimeDir != nullptr && instance_socket::isWellFormedUtf8 (runtimeDir, std::strlen (runtimeDir)))
        runtime = juce::String::fromUTF8 (runtimeDir);

    return chooseFolder (runtime, juce::File ("/tmp"));
}

juce::File InstanceChannel::chooseFolder (const juce::String& runtimeDir, const juce::File& fallbackParent)
{
    const auto user = ::geteuid();
    struct stat info;

    if (runtimeDir.isNotEmpty() && juce::File::isAbsolutePath (runtimeDir) &&
        ::lstat (runtimeDir.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == user &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return juce::File (runtimeDir);

    if (fallbackParent.getFullPathName().isEmpty())
        return {};

    const auto folder = fallbackParent.getChildFile ("ktrq4-" + juce::String (user));
    const auto path = folder.getFullPathName().toStdString();

    if (::mkdir (path.c_str(), 0700) == 0)
    {
        // The umask may have taken bits away; in a sticky /tmp no one else can
        // have replaced the new folder meanwhile.
        if (::chmod (path.c_str(), 0700) != 0)
            return {};
    }
    else if (errno != EEXIST)
    {
        return {};
    }

    // Someone else's folder, one that others may enter, or a link to somewhere
    // else is no place for this user's lock and socket.
    if (::lstat (path.c_str(), &info) != 0 || !S_ISDIR (info.st_mode) || info.st_uid != user ||
        (info.st_mode & 07777) != 0700)
        return {};

    return folder;
}
