#pragma once

/** The app suite's executable doubles as the other process of the instance
    tests:

        ktrq4_app_tests --instance-helper FOLDER KEY COMMANDLINE [BARRIER COUNT]

    claims the instance in FOLDER under KEY and prints "primary" or "passedOn"
    on a line of its own. With BARRIER (a file that starts with a zero int) it
    first waits there until COUNT helpers have arrived, so that they claim at
    the same moment. A passedOn helper then ends with status 0. A primary one
    listens, prints "received:" and each command line handed to it, and ends
    with status 0 on SIGTERM, removing its socket as the program would. */
inline constexpr const char* instanceHelperFlag = "--instance-helper";

int runInstanceHelper (int argc, char** argv);
