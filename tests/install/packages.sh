#!/usr/bin/env bash
# The packages cpack makes hold what `cmake --install` installs:
#
#   bash packages.sh CPACK BUILD-DIR PREFIX VERSION GUI MAINTAINER-SCRIPTS
#
# runs cpack on BUILD-DIR into a scratch folder and compares both packages
# with the installation in PREFIX (DESTDIR/usr, prefix /usr): the Debian
# package's files under usr/ and the tar.gz's under its one top folder are the
# same files, modes and links as the installation's, with no update package
# among them; the rule file is the installed one; the Debian package is
# named and versioned after the project, depends on the shared libraries its
# executables link (through dpkg-shlibdeps) and carries the maintainer
# scripts of MAINTAINER-SCRIPTS (cmake/debian) as executables.
set -euo pipefail
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

if [ $# -ne 6 ]; then
    echo "usage: $0 CPACK BUILD-DIR PREFIX VERSION GUI MAINTAINER-SCRIPTS" >&2
    exit 2
fi
cpack=$1 build=$2 prefix=$3 version=$4 gui=$5 scripts=$6
[ -d "$prefix" ] || { it_log "FAIL: no installation at $prefix"; exit 1; }

out=$(mktemp -d "${TMPDIR:-/tmp}/ktrq4-packages.XXXXXX")
trap 'rm -rf "$out"' EXIT

started=$(date +%s%N)
# A test build: the ids may be the placeholder (refuse-placeholder-ids.sh
# checks the refusal).
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$out" -D CPACK_KTRQ4_ALLOW_PLACEHOLDER_IDS=ON \
    > "$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    it_log "FAIL: cpack failed"
    exit 1
fi
it_log "cpack made both packages in $(( ($(date +%s%N) - started) / 1000000 )) ms"

deb=$(find "$out" -maxdepth 1 -name "ktrq4-updater_${version}_*.deb")
tgz=$out/ktrq4-updater-$version-Linux.tar.gz
one_file() { [ -n "$1" ] && [ "$(wc -l <<< "$1")" -eq 1 ] && [ -f "$1" ]; }
it_check "one Debian package named after the project and its version (${deb##*/})" one_file "$deb"
it_check "a tar.gz named after the project and its version" [ -f "$tgz" ]
[ "$IT_FAILED" -eq 0 ] || it_done

# tar_listing PREFIX-IN-ARCHIVE: tar --verbose's listing on stdin in the form
# of it_listing, for the entries under the prefix; entries outside it are
# printed as "outside PATH".
tar_listing() {
    awk -v top="$1" '
        $1 ~ /^d/ { next }
        {
            path = $6
            if (index(path, top) != 1) { print "outside " path; next }
            path = substr(path, length(top) + 1)
            if ($1 ~ /^l/) print $1 " " path " -> " $8; else print $1 " " path
        }' | LC_ALL=C sort
}

installed=$(it_listing "$prefix")
in_deb=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv | tar_listing ./usr/)
in_tgz=$(tar -tzvf "$tgz" | tar_listing "ktrq4-updater-$version-Linux/")
it_same "the Debian package holds the installation's files, modes and links under /usr" "$installed" "$in_deb"
it_same "the tar.gz holds the installation's files, modes and links" "$installed" "$in_tgz"

packaged_packages=$(grep -i -e '\.upd$' -e '\.upd -> ' <<< "$in_deb
$in_tgz" || true)
it_check "no update package in either package${packaged_packages:+ (found: $packaged_packages)}" \
    [ -z "$packaged_packages" ]

rules=lib/udev/rules.d/70-ktrq4-mixer.rules
it_same "the Debian package's rule file is the installed one" \
    "$(cat "$prefix/$rules")" "$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/$rules")"

field() { dpkg-deb --field "$deb" "$1"; }
it_same "the Debian package's name" ktrq4-updater "$(field Package)"
it_same "the Debian package's version is the project's" "$version" "$(field Version)"
it_check "the Debian package has a maintainer ($(field Maintainer))" [ -n "$(field Maintainer)" ]

libraries=(libc6 libstdc++6 libhidapi-hidraw0 libudev1)
if [ "$gui" = 1 ]; then
    libraries+=(libx11-6 libxext6 libfreetype6 fonts-liberation2)
fi
# depends_on PACKAGE: Depends names PACKAGE, with or without a version.
depends_on() {
    local entry
    while read -r entry; do
        [ "${entry%% *}" = "$1" ] && return 0
    done < <(field Depends | sed 's/, */\n/g')
    return 1
}
for library in "${libraries[@]}"; do
    it_check "the Debian package depends on $library" depends_on "$library"
done

control=$(mktemp -d "$out/control.XXXXXX")
dpkg-deb --control "$deb" "$control"
for script in postinst postrm; do
    it_check "the Debian package's $script is cmake/debian/$script" cmp -s "$scripts/$script" "$control/$script"
    it_check "the Debian package's $script is executable" [ -x "$control/$script" ]
done

it_done
