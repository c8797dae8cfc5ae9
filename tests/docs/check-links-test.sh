#!/usr/bin/env bash
# The link check on small pages made here: each broken link is reported with
# its page and line, and nothing that resolves is.
#
# usage: check-links-test.sh CHECK_LINKS_SCRIPT
set -euo pipefail

check=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/docs" "$work/src/app"
touch "$work/src/app/Main.cpp" "$work/docs/picture.svg"

cat > "$work/docs/other.md" << 'EOF'
# Other page

## The package tool: `ktrq4-upd`

## One instance, and the system's requests to quit

```sh
# Not a heading: a comment in a code block
```
EOF

# Line numbers matter: the expectations below name them.
cat > "$work/docs/page.md" << 'EOF'
# Page

## Local heading

[ok: a page](other.md) and [ok: a picture](picture.svg) ![ok](picture.svg)
[ok: punctuation in the heading](other.md#the-package-tool-ktrq4-upd)
[ok: an apostrophe and a comma](other.md#one-instance-and-the-systems-requests-to-quit)
[ok: this page](#local-heading) and [ok: a site](https://example.org/missing#nowhere)
`src/app/Main.cpp`, `src/app/`, `fuzz/corpus/<target>/` and `tests/e2e/wine-*.sh` are fine
[bad: no such page](missing.md)
[bad: no such heading](other.md#no-such-heading)
[bad: a comment in a code block is no heading](other.md#not-a-heading-a-comment-in-a-code-block)
[bad: an anchor into a picture](picture.svg#top)
the file `src/app/Gone.cpp` was moved
[ok](other.md) then [bad: the second link on a line](other.md#second)

```sh
[not checked: inside a code block](nowhere.md) `src/nowhere.cpp`
```
EOF

expected=(
    "docs/page.md:10: link to missing.md: no such file"
    "docs/page.md:11: link to other.md#no-such-heading: no heading with the anchor #no-such-heading"
    "docs/page.md:12: link to other.md#not-a-heading-a-comment-in-a-code-block: no heading with the anchor #not-a-heading-a-comment-in-a-code-block"
    "docs/page.md:13: link to picture.svg#top: an anchor into a file that is not a page"
    "docs/page.md:14: \`src/app/Gone.cpp\` names no file or folder of the repository"
    "docs/page.md:15: link to other.md#second: no heading with the anchor #second"
)

status=0
output=$(cd "$work" && bash "$check" . docs/page.md docs/other.md) || status=$?
failed=0
if [ "$status" -ne 1 ]; then
    echo "FAIL: exit status $status with broken links, expected 1"
    failed=1
fi
for line in "${expected[@]}"; do
    if ! grep -qxF -- "$line" <<< "$output"; then
        echo "FAIL: not reported: $line"
        failed=1
    fi
done
reported=$(grep -c '^docs/' <<< "$output" || true)
if [ "$reported" -ne "${#expected[@]}" ]; then
    echo "FAIL: $reported broken links reported, expected the ${#expected[@]} above:"
    failed=1
fi
if [ "$failed" -ne 0 ]; then
    echo "--- the check printed:"
    echo "$output"
    exit 1
fi

# A page whose links all resolve passes.
status=0
output=$(cd "$work" && bash "$check" . docs/other.md) || status=$?
if [ "$status" -ne 0 ]; then
    echo "FAIL: exit status $status for a page without broken links:"
    echo "$output"
    exit 1
fi
echo "link check: every broken link reported, nothing else"
