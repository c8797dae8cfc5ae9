// Prints where the running program looks for its update package, for
// PackageLocationTest, which starts a copy of this probe the ways a user or a
// desktop starts the installed updater.

#include "update/UpdatePackage.h"

#include <cstdio>

int main()
{
    std::puts (getUpdatePackageLocation (updatePackageFileName).getFullPathName().toRawUTF8());
    return 0;
}
