#include "WindowSize.h"

// A window that is not resizable gets a frame without a sizing border from the
// framework on Windows, so its size is fixed already.
void holdNativeWindowSize (juce::Component&) {}
