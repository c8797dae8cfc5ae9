#!/usr/bin/env bash
# Checks the links of Markdown pages: every relative link [text](path#anchor)
# names a file or folder that exists (relative to the page), every anchor is a
# heading of the page it points into, and every repository path written as
# code (`src/...`, `tests/...`, `docs/...` and the like, outside code blocks)
# exists under the repository root. Links to other sites are not fetched.
#
# usage: check-links.sh ROOT PAGE...
# Prints one line per broken link, "PAGE:LINE: ...", and exits 1 when there is
# any; 0 when every link resolves.
set -euo pipefail

root=$1
shift

# The anchor a heading gets: lower case, punctuation dropped except hyphens
# and underscores, each space a hyphen (as the common Markdown renderers do).
slug() {
    local text=$1
    text=$(printf '%s' "$text" | tr '[:upper:]' '[:lower:]')
    text=$(printf '%s' "$text" | sed -e 's/[^[:alnum:] _-]//g' -e 's/ /-/g')
    printf '%s\n' "$text"
}

# The page's lines outside fenced code blocks, numbered: "LINE<TAB>TEXT".
prose() {
    awk '/^[[:space:]]*```/ { fenced = !fenced; next } !fenced { print NR "\t" $0 }' "$1"
}

anchors_of() {
    local line
    prose "$1" | while IFS=$'\t' read -r _ line; do
        if [[ $line =~ ^#+[[:space:]]+(.*)$ ]]; then
            slug "${BASH_REMATCH[1]}"
        fi
    done
}

failures=0
fail() {
    echo "$1"
    failures=$((failures + 1))
}

for page in "$@"; do
    dir=$(dirname "$page")
    while IFS=$'\t' read -r number line; do
        # Links: [text](target), the target up to the first space or ')'.
        rest=$line
        while [[ $rest =~ \]\(([^\)[:space:]]+)\)(.*)$ ]]; do
            target=${BASH_REMATCH[1]}
            rest=${BASH_REMATCH[2]}
            case $target in
                http://* | https://* | mailto:*) continue ;;
            esac
            path=${target%%#*}
            anchor=
            [[ $target == *#* ]] && anchor=${target#*#}
            if [ -z "$path" ]; then
                file=$page
            else
                file=$dir/$path
                if [ ! -e "$file" ]; then
                    fail "$page:$number: link to $target: no such file"
                    continue
                fi
            fi
            if [ -n "$anchor" ]; then
                if [[ $file != *.md ]]; then
                    fail "$page:$number: link to $target: an anchor into a file that is not a page"
                elif ! grep -qxF -- "$anchor" <<< "$(anchors_of "$file")"; then
                    fail "$page:$number: link to $target: no heading with the anchor #$anchor"
                fi
            fi
        done

        # Repository paths written as code: `src/app/Main.cpp`, `tests/e2e/`.
        rest=$line
        while [[ $rest =~ \`([^\`]+)\`(.*)$ ]]; do
            code=${BASH_REMATCH[1]}
            rest=${BASH_REMATCH[2]}
            [[ $code =~ ^(src|tests|tools|scripts|cmake|bench|fuzz|docs|packaging|\.ci)/[^[:space:]]*$ ]] || continue
            # Patterns and placeholders name no single file.
            [[ $code == *[\<\>\*\{\}]* || $code == *…* ]] && continue
            if [ ! -e "$root/$code" ]; then
                fail "$page:$number: \`$code\` names no file or folder of the repository"
            fi
        done
    done < <(prose "$page")
done

if [ "$failures" -gt 0 ]; then
    echo "$failures broken link(s)"
    exit 1
fi
echo "every link of $# page(s) resolves"
