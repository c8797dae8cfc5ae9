#!/usr/bin/env bash
# Tests the Windows build (scripts/build-windows.sh) under Wine:
#   1. the suites of the build with CTest, each run under Wine (the CTest
#      emulator of the cross build), in a fresh Wine prefix in the build folder
#      that draws no windows (Wine's null display driver): the core's package,
#      CRC, text and language tests, the device layer with the real hidden
#      notification window, the transfer and the main screen's flow through
#      it, the Windows locale facts, hidbus.dll with no mixer connected; and,
#      on the build machine, the executables' resources and imports;
#   2. the locale facts once more with LANG=ja_JP.UTF-8, where this machine has
#      that locale for Wine to report;
#   3. under Xvfb, openbox and Wine, in a second fresh prefix with CJK faces
#      under the Windows names the program asks for: the suites that JUCE
#      draws (label wine-display: repaints reach the screen, the font layer,
#      the looks, the screens in every language, the simulated mixer's
#      panel), and
#      end to end the simulated program through a whole update, a second start
#      and the Japanese title (tests/e2e/wine-full-update.sh), and the real
#      program with hidbus.dll and no mixer to its "not recognized" screen
#      (tests/e2e/wine-real-bus.sh).
# BUILD_DIR names the build folder (build-win by default).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=$PWD/${BUILD_DIR:-build-win}
wine_dir=$build_dir/wine
export WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs .NET or a browser engine.
# No debugger on a crash either: a crashing program ends at once and fails.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

started=$SECONDS

# new_prefix FOLDER: a fresh 64-bit prefix, its wineserver left waiting for
# nothing.
new_prefix() {
    rm -rf "$1"
    mkdir -p "$(dirname "$1")"
    WINEPREFIX=$1 WINEARCH=win64 wine wineboot -i > /dev/null 2>&1
    WINEPREFIX=$1 wineserver -w
}

# add_cjk_faces FOLDER: Debian's Noto Sans CJK collections (fonts-noto-cjk) in
# the prefix's Fonts folder, and the Windows names the program asks for as
# substitutes of their faces. "MS UI Gothic" is left out on purpose: the
# prefix stands for a Windows without it, whose Japanese texts must then come
# from Yu Gothic UI (WindowsFonts in ktrq4_ui_tests checks which face each
# name gets, from KTRQ4_EXPECT_FACES).
cjk_faces="Microsoft YaHei=Noto Sans CJK SC;Malgun Gothic=Noto Sans CJK KR;Yu Gothic UI=Noto Sans CJK JP"
expected_faces="Microsoft YaHei=Microsoft YaHei;Malgun Gothic=Malgun Gothic;MS UI Gothic=Yu Gothic UI"
add_cjk_faces() {
    local fonts=$1/drive_c/windows/Fonts file pair
    for file in NotoSansCJK-Regular.ttc NotoSansCJK-Bold.ttc; do
        if [ ! -f "/usr/share/fonts/opentype/noto/$file" ]; then
            echo "missing /usr/share/fonts/opentype/noto/$file (fonts-noto-cjk; scripts/install-deps.sh)" >&2
            return 1
        fi
        ln -sf "/usr/share/fonts/opentype/noto/$file" "$fonts/$file"
    done
    WINEPREFIX=$1 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' \
        /v 'Noto Sans CJK Regular (TrueType)' /d NotoSansCJK-Regular.ttc /f > /dev/null 2>&1
    WINEPREFIX=$1 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' \
        /v 'Noto Sans CJK Bold (TrueType)' /d NotoSansCJK-Bold.ttc /f > /dev/null 2>&1
    IFS=';' read -ra pairs <<< "$cjk_faces"
    for pair in "${pairs[@]}"; do
        WINEPREFIX=$1 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
            /v "${pair%%=*}" /d "${pair#*=}" /f > /dev/null 2>&1
    done
    WINEPREFIX=$1 wineserver -w
}

# stop_prefix FOLDER: ends that prefix's wineserver and what it still runs.
stop_prefix() {
    WINEPREFIX=$1 wineserver -k 2> /dev/null || true
}

new_prefix "$wine_dir/unit"
WINEPREFIX=$wine_dir/unit wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f > /dev/null 2>&1
WINEPREFIX=$wine_dir/unit wineserver -w
echo "Wine prefixes ready after $((SECONDS - started)) s"

status=0
(
    export WINEPREFIX=$wine_dir/unit
    trap 'stop_prefix "$WINEPREFIX"' EXIT
    unset DISPLAY
    # English as the user's language (Wine takes it from LANG), which the
    # locale suite checks.
    env -u LC_ALL -u LC_MESSAGES LANG=C KTRQ4_EXPECT_USER_LANGID=0409 \
        ctest --test-dir "$build_dir" --output-on-failure -j2 -LE wine-display

    if locale -a 2>/dev/null | grep -qiE '^ja_JP\.utf-?8$'; then
        env -u LC_ALL -u LC_MESSAGES LANG=ja_JP.UTF-8 KTRQ4_EXPECT_USER_LANGID=0411 \
            wine "$build_dir/bin/ktrq4_windows_tests.exe" --gtest_filter='WindowsLocale.*'
    else
        echo "SKIP: the Japanese locale facts (no ja_JP.UTF-8 locale on this machine for Wine to report)"
    fi
) || status=1

new_prefix "$wine_dir/e2e"
add_cjk_faces "$wine_dir/e2e"
(
    export WINEPREFIX=$wine_dir/e2e
    export KTRQ4_EXPECT_FACES=$expected_faces
    trap 'stop_prefix "$WINEPREFIX"' EXIT
    # The suites whose windows JUCE draws need a display (JUCE asks DXGI for
    # its outputs when it makes a window, which the null driver has none of).
    bash tests/windows/run-in-xsession.sh ctest --test-dir "$build_dir" --output-on-failure -L wine-display
    bash tests/e2e/wine-full-update.sh "$build_dir/bin/KTR-Q4UpdateProgram-sim.exe" \
        "$build_dir/bin/2CH_MIXER_UP.upd" "$build_dir/tests/e2e-screenshots"
    bash tests/e2e/wine-real-bus.sh "$build_dir/bin/KTR-Q4UpdateProgram.exe" "$build_dir/bin/hidbus.dll" \
        "$build_dir/bin/2CH_MIXER_UP.upd" "$build_dir/tests/e2e-screenshots"
) || status=1

echo "Windows tests under Wine: $((SECONDS - started)) s, $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
