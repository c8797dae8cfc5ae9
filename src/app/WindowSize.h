#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Tells the window manager that a top-level window's size is fixed (its
    smallest and largest size are its current size), so that it offers no
    resizing or maximising. Call once the window is on the desktop with the
    system's title bar.

    On X11 the framework (JUCE 7.0.5) writes these size limits for a window
    that is not resizable and then, in the same call, replaces them with the
    window's position and size alone, so window managers let the user resize
    the window anyway; this writes them again. Nothing to do where the window
    style itself forbids resizing (Windows). */
void holdNativeWindowSize (juce::Component& topLevelWindow);
