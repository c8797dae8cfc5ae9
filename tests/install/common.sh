# shellcheck shell=bash
# What the installation checks share: a log line with the time, checks that
# are all run and counted, and the closing verdict.

IT_FAILED=0

it_log() {
    printf '%s %s\n' "$(date +%T.%3N)" "$*" >&2
}

# it_check DESCRIPTION COMMAND...: runs COMMAND; logs "ok" or "FAIL" with the
# description and goes on, so that one run names every fault.
it_check() {
    local what=$1
    shift
    if "$@"; then
        it_log "ok: $what"
    else
        it_log "FAIL: $what"
        IT_FAILED=$((IT_FAILED + 1))
    fi
}

# it_fail DESCRIPTION: a fault found without a command to run.
it_fail() {
    it_log "FAIL: $*"
    IT_FAILED=$((IT_FAILED + 1))
}

# it_same WHAT EXPECTED ACTUAL: the two texts are equal; otherwise both are
# shown as a diff.
it_same() {
    local what=$1 expected=$2 actual=$3
    if [ "$expected" = "$actual" ]; then
        it_log "ok: $what"
    else
        it_fail "$what"
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | sed 's/^/    /' >&2 || true
    fi
}

# it_done: ends the script, with status 1 when any check failed.
it_done() {
    if [ "$IT_FAILED" -ne 0 ]; then
        it_log "$IT_FAILED check(s) failed in $(basename "$0" .sh)"
        exit 1
    fi
    it_log "PASS: $(basename "$0" .sh)"
}

# it_listing DIR: every file and link under DIR (no folders), one a line as
# "MODE PATH" or "MODE PATH -> TARGET" for a link, PATH relative to DIR,
# sorted; the form tar --verbose lists entries in.
it_listing() {
    (cd "$1" && find . ! -type d -printf '%M %P\n' | while read -r mode path; do
        if [ -L "$path" ]; then
            printf '%s %s -> %s\n' "$mode" "$path" "$(readlink "$path")"
        else
            printf '%s %s\n' "$mode" "$path"
        fi
    done | LC_ALL=C sort)
}
