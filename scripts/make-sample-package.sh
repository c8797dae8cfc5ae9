#!/usr/bin/env bash
# Builds the sample update package: version 1.10, ten sections of awkward
# sizes from deterministic data, some sent to the mixer and some skipped.
# usage: make-sample-package.sh PATH-TO-ktrq4-upd OUTPUT
set -euo pipefail

tool=$1
output=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# section number, size in bytes
sizes=(0 4096 1 30000 2 61 3 0 4 62 5 63 6 124 7 9000 8 0 9 20011)
for ((i = 0; i < ${#sizes[@]}; i += 2)); do
    n=${sizes[i]}
    size=${sizes[i + 1]}
    # Lines of "section N word W" repeated and cut to the size: plain,
    # reproducible bytes that differ from section to section.
    seq -f "section $n word %g" 1 $((size / 8 + 1)) > "$work/s$n.bin"
    truncate -s "$size" "$work/s$n.bin"
done

"$tool" pack --version 1.10 --output "$output" \
    Y:"$work/s0.bin" Y:"$work/s1.bin" Y:"$work/s2.bin" N:"$work/s3.bin" Y:"$work/s4.bin" \
    Y:"$work/s5.bin" N:"$work/s6.bin" Y:"$work/s7.bin" N:"$work/s8.bin" Y:"$work/s9.bin" > /dev/null
