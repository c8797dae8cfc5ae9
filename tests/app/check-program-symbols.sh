#!/usr/bin/env bash
# check-program-symbols.sh REAL SIMULATED: the updater on the real USB bus
# links nothing of the simulated mixer or its panel; the simulated updater
# links both (so that the names looked for are the right ones). NM names the
# nm to use (the cross build's for the Windows programs); nm by default.
set -euo pipefail
real=$1 simulated=$2
pattern='SimulatedHidBus|SimulatedMixer|SimulatorPanel'

nm=${NM:-nm}
real_symbols=$("$nm" -C "$real")
simulated_symbols=$("$nm" -C "$simulated")
count() { grep -cE "$pattern" <<< "$1" || true; }

in_real=$(count "$real_symbols")
in_simulated=$(count "$simulated_symbols")
echo "symbols matching $pattern: $in_real in $(basename "$real"), $in_simulated in $(basename "$simulated")"
if [ "$in_real" -ne 0 ]; then
    grep -E "$pattern" <<< "$real_symbols" | head -5
    echo "FAIL: the real program links simulator code" >&2
    exit 1
fi
for name in SimulatedHidBus SimulatedMixer SimulatorPanelContent; do
    grep -q "$name" <<< "$simulated_symbols" || { echo "FAIL: $name not found in the simulated program" >&2; exit 1; }
done
echo "ok"
