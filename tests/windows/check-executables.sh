#!/usr/bin/env bash
# check-executables.sh PROGRAM SIMULATED HIDBUS WINDRES OBJDUMP: the Windows
# executables as built. Both programs carry the version resource (file and
# product version 1.1.0.0; FileDescription, InternalName and ProductName
# "KTR-Q4UpdateProgram") and one manifest that asks for asInvoker without UI
# access, names Windows 10 and 11 as a supported OS and declares the DPI
# awareness JUCE expects (PerMonitorV2, with dpiAware true before it), no
# icon, and run in the GUI subsystem; the real program imports the
# bus calls from hidbus.dll (and nothing else from it), which exports exactly
# the ten of them; both run without any MinGW DLL beside them.
set -euo pipefail
program=$1 simulated=$2 hidbus=$3 windres=$4 objdump=$5
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for exe in "$program" "$simulated"; do
    name=$(basename "$exe")
    resources=$("$windres" -i "$exe" -O rc)

    for line in 'FILEVERSION 1, 1, 0, 0' 'PRODUCTVERSION 1, 1, 0, 0' \
        'VALUE "FileVersion", "1.1.0.0"' 'VALUE "ProductVersion", "1.1.0.0"' \
        'VALUE "FileDescription", "KTR-Q4UpdateProgram"' 'VALUE "InternalName", "KTR-Q4UpdateProgram"' \
        'VALUE "ProductName", "KTR-Q4UpdateProgram"'; do
        grep -qF "$line" <<< "$resources" || fail "$name: no '$line' in its version resource"
    done

    manifests=$(grep -c 'RT_MANIFEST' <<< "$resources" || true)
    [ "$manifests" -eq 1 ] || fail "$name: $manifests manifests, not 1"
    # The manifest's text as the .exe carries it: windres gives it as C-style strings, one per line.
    manifest=$(awk '/RT_MANIFEST/ { on = 1; next } on && /^END/ { on = 0 } on && /^ *"/' <<< "$resources" |
        sed -e 's/^ *"//' -e 's/"$//' -e 's/""/"/g' -e 's/\\n$//' | tr -d '\n')
    for pattern in '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' \
        '<compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1"> *<application> *(<!--[^>]*--> *)?<supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"/>' \
        '<application xmlns="urn:schemas-microsoft-com:asm.v3"> *<windowsSettings> *(<!--[^>]*--> *)?<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware> *<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness> *</windowsSettings>'; do
        grep -qE "$pattern" <<< "$manifest" || fail "$name: the manifest lacks $pattern"
    done

    if grep -qiE 'Type: (icon|group_icon)|^[^ ]+ ICON ' <<< "$resources"; then
        fail "$name: carries an icon"
    fi

    headers=$("$objdump" -p "$exe")
    grep -qE '^Subsystem[[:space:]]+0+2[[:space:]]+\(Windows GUI\)' <<< "$headers" ||
        fail "$name: not a Windows GUI program"

    # Static run-times: only system DLLs (and hidbus.dll) are imported.
    while read -r dll; do
        case "${dll,,}" in
            libgcc* | libstdc++* | libwinpthread* | zlib1.dll | libpng* | libjpeg*)
                fail "$name: needs $dll beside it" ;;
        esac
    done < <(awk '/DLL Name:/ { print $3 }' <<< "$headers")
done

ten="Bus_EnumDevices Bus_Finalize Bus_GetDeviceType Bus_GetFirmwareVersion Bus_Initialize Bus_Input Bus_SetCallback Bus_Start Bus_Stop Bus_Write"

# The exports of hidbus.dll: exactly the ten.
exports=$("$objdump" -p "$hidbus" | awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF; next } on { on = 0 }' | sort | tr '\n' ' ')
[ "$exports" = "$ten " ] || fail "hidbus.dll exports '$exports', not the ten bus calls"

# What the real program takes from hidbus.dll: the bus calls, and the library by name.
imports=$("$objdump" -p "$program" | awk '
    /DLL Name:/ { inside = ($3 == "hidbus.dll"); next }
    inside && /^\t[0-9a-f]+\t/ { print $NF }
    inside && /^$/ { inside = 0 }' | sort | tr '\n' ' ')
[ -n "$imports" ] || fail "$(basename "$program") imports nothing from hidbus.dll"
for call in $imports; do
    grep -qw "$call" <<< "$ten" || fail "$(basename "$program") imports $call from hidbus.dll"
done
if "$objdump" -p "$simulated" | grep -q 'DLL Name: hidbus.dll'; then
    fail "$(basename "$simulated") imports hidbus.dll; it has the simulated mixer instead"
fi

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "ok: resources, subsystem, run-times and the hidbus.dll interface of $(basename "$program") and $(basename "$simulated")"
