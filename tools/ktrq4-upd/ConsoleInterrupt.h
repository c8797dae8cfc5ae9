#pragma once

/** The user's requests to stop the tool from its console: Ctrl-C, and on
    Linux also SIGTERM, on Windows also Ctrl-Break. Once watched, each request
    is counted instead of ending the process, so that the update stops at its
    next safe point and the tool waits for the mixer. */
namespace ConsoleInterrupt
{
/** Starts counting the requests (from any thread; the count is read with count()). */
void watch();

/** How many requests came since watch() was called. */
int count();
} // namespace ConsoleInterrupt
