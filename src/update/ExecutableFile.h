#pragma once

#include <juce_core/juce_core.h>

/** The file of the running executable itself, with every symbolic link on the
    way to it resolved, however the program was started: by a full or relative
    path, through a link or a chain of links, or by a bare name found on PATH
    (as a desktop entry's Exec= line and a shell do).

    The update package lies in this file's folder. An installed program is
    started through a link on the PATH (bin/ktrq4-updater) that points into a
    folder of its own, and the package lies there, not beside the link. */
juce::File getRunningExecutableFile();
