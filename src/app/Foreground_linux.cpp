#include "Foreground.h"

// X11 window managers decide focus on their own; a program cannot hand the
// right to take the foreground to another, so there is nothing to do.
void allowAnyProcessToTakeForeground() {}
