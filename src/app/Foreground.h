#pragma once

/** Lets any process bring its window to the front, so that the running
    instance may take the foreground when a second start hands over to it.
    Nothing to do where the window system has no such rule (Linux). */
void allowAnyProcessToTakeForeground();
