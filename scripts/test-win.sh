#!/usr/bin/env bash
# The Windows build's tests, under wine (run by scripts/test.sh after the Linux
# tests; it needs the Linux tree build/ built):
#  1. the DLL exports exactly the three VST3 entry points and imports only
#     Windows' own libraries (no mingw runtime);
#  2. the cross-built offline host renders SEQ and KEYS cases and factory presets
#     through the Windows bundle, compared with the Linux renders, and lists the
#     same description and parameter texts;
#  3. a state written by either platform restores on the other byte for byte;
#  4. the unit tests that need no window, cross-built, pass under wine;
#  5. an editor screenshot through wine (build-win/artifacts/editor-wine.png),
#     and two shots of the window while the host plays and changes a parameter:
#     the window keeps drawing.
# wine64 gets a private prefix in build-win/wine; Xvfb is started when there is
# no display.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
started=$(date +%s)

./scripts/build-win.sh

win_bundle="$root/build-win/Brevakin_artefacts/Release/VST3/Brevakin.vst3"
win_dll="$win_bundle/Contents/x86_64-win/Brevakin.vst3"
lin_bundle="$root/build/Brevakin_artefacts/Release/VST3/Brevakin.vst3"
lin_host="$root/build/tools/brevhost"
lin_presets="$root/build/tools/brevakin_presets"
win_host="$root/build-win/tools/brevhost.exe"
out="$root/build-win/artifacts"
rm -rf "$out" && mkdir -p "$out"

fail() { echo "test-win: FAILED: $*" >&2; exit 1; }
pass() { echo "test-win: ok: $*"; }

#------------------------------------------------------------------------------
# 1. Exports and imports.
objdump=x86_64-w64-mingw32-objdump
exports=$($objdump -p "$win_dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[/ && NF == 3 {print $3}' | sort | tr '\n' ' ')
[ "$exports" = "ExitDll GetPluginFactory InitDll " ] || fail "exports are: $exports"
imports=$($objdump -p "$win_dll" | awk '/DLL Name:/ {print tolower($3)}' | sort | tr '\n' ' ')
for dll in $imports; do
  case "$dll" in
    advapi32.dll|comdlg32.dll|dxgi.dll|gdi32.dll|imm32.dll|kernel32.dll|msvcrt.dll|ole32.dll|oleaut32.dll| \
    shell32.dll|shlwapi.dll|user32.dll|version.dll|wininet.dll|winmm.dll|ws2_32.dll|wsock32.dll|rpcrt4.dll) ;;
    *) fail "the DLL imports $dll (only Windows' own libraries are allowed)" ;;
  esac
done
pass "exports: $exports; imports only Windows system DLLs"

#------------------------------------------------------------------------------
# wine: a private prefix, no debug output, a display.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || fail "wine64 is not installed"
export WINEPREFIX="$root/build-win/wine"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, no menu entries or file types: and whatever
# wine makes for the desktop stays in build-win/wine-xdg, never in the home folder.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$root/build-win/wine-xdg/data" "$root/build-win/wine-xdg/config" "$root/build-win/wine-xdg/cache"
runwine() {
  XDG_DATA_HOME="$root/build-win/wine-xdg/data" XDG_CONFIG_HOME="$root/build-win/wine-xdg/config" \
    XDG_CACHE_HOME="$root/build-win/wine-xdg/cache" "$wine" "$@"
}
source scripts/xvfb.sh
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
start_xvfb_if_needed 131
# The prefix is made beside its place and moved in after a smoke run; one left
# half-made by an earlier run is made again (scripts/wine-prefix.sh).
XDG_DATA_HOME="$root/build-win/wine-xdg/data" XDG_CONFIG_HOME="$root/build-win/wine-xdg/config" \
  XDG_CACHE_HOME="$root/build-win/wine-xdg/cache" WINE="$wine" ./scripts/wine-prefix.sh "$WINEPREFIX" \
  || fail "no working wine prefix in $WINEPREFIX"
pass "wine prefix: $WINEPREFIX"
winpath() { echo "Z:${1//\//\\}"; }
whost() { runwine "$win_host" "$@"; }

#------------------------------------------------------------------------------
# 2. Renders: the same cases through both builds, compared sample by sample.
render_both() { # name, brevhost options...
  local name="$1"; shift
  "$lin_host" render "$lin_bundle" "$@" --out "$out/$name-linux.wav" >/dev/null
  whost render "$(winpath "$win_dll")" "$@" --out "$(winpath "$out/$name-windows.wav")" >/dev/null \
    || fail "$name: the Windows host could not render"
  local verdict
  if ! verdict=$("$lin_host" compare "$out/$name-linux.wav" "$out/$name-windows.wav"); then
    fail "$name: $verdict"
  fi
  pass "$name: $verdict"
}

render_both seq --bpm 128 --play --seconds 4 --set "Mode=SEQ"
render_both seq-hq --bpm 137 --play --seconds 3 --set "Mode=SEQ" --set "Quality=HQ 4x" --block 333
render_both keys --seconds 3 --set "Mode=KEYS" \
  --note "0,57,100,0.4" --note "0.5,69,127,1" --note "1.2,45,60,1.3" --cc "2.8,123,0"

for preset in 5 23 41; do
  state="$out/preset-$preset.state"
  "$lin_presets" state "$preset" "$state"
  # The preset's state was written on Linux; the Windows instance loads it as well.
  render_both "preset-$preset" --state-in "$state" --bpm 126 --play --seconds 4
done

# The description and every parameter's value text, as a host lists them.
"$lin_host" info "$lin_bundle" --state-in "$out/preset-23.state" >"$out/info-linux.json"
whost info "$(winpath "$win_dll")" --state-in "$(winpath "$out/preset-23.state")" | tr -d '\r' >"$out/info-windows.json"
cmp -s "$out/info-linux.json" "$out/info-windows.json" \
  || fail "the two builds describe themselves differently (diff $out/info-linux.json $out/info-windows.json)"
pass "info: the same description and value texts ($(grep -c '"index"' "$out/info-linux.json") parameters)"

#------------------------------------------------------------------------------
# 3. States: written by one platform, restored by the other, byte for byte.
state_opts=(--set "Cutoff=800" --set "Mode=KEYS" --set "Reverb Mix=0.37")
"$lin_host" state "$lin_bundle" "${state_opts[@]}" --out "$out/linux.state" >/dev/null
whost state "$(winpath "$win_dll")" "${state_opts[@]}" --out "$(winpath "$out/windows.state")" >/dev/null \
  || fail "the Windows host could not write a state"
cmp -s "$out/linux.state" "$out/windows.state" || fail "the two builds write different states for the same settings"
whost state "$(winpath "$win_dll")" --state-in "$(winpath "$out/linux.state")" \
  --out "$(winpath "$out/linux-on-windows.state")" >/dev/null || fail "the Windows host could not restore a Linux state"
cmp -s "$out/linux.state" "$out/linux-on-windows.state" || fail "a Linux state restored on Windows comes back changed"
"$lin_host" state "$lin_bundle" --state-in "$out/windows.state" --out "$out/windows-on-linux.state" >/dev/null
cmp -s "$out/windows.state" "$out/windows-on-linux.state" || fail "a Windows state restored on Linux comes back changed"
pass "states: identical on both platforms, and each restores on the other byte for byte"

#------------------------------------------------------------------------------
# 4. Unit tests (those that need no window), cross-built.
(cd "$out" && runwine "$root/build-win/tests/brevakin_unit_tests_win.exe" --gtest_brief=1) \
  || fail "unit tests under wine"
pass "unit tests under wine"

#------------------------------------------------------------------------------
# 5. The editor in a window under wine, captured from the screen, shows the same
#    controls as on Linux (the OSC page's knobs; the scope and the background
#    waves move, so only that still area is compared).
shot="$out/editor-wine.png"
whost screenshot "$(winpath "$win_dll")" --wait 1500 --out "$(winpath "$shot")" >"$out/screenshot.log" 2>&1 \
  && [ -s "$shot" ] || fail "the editor did not open under wine (see $out/screenshot.log)"
"$lin_host" screenshot "$lin_bundle" --wait 1500 --out "$out/editor-linux.png" >/dev/null
convert "$shot" -crop 480x200+400+60 +repage "$out/knobs-wine.png"
convert "$out/editor-linux.png" -crop 480x200+400+60 +repage "$out/knobs-linux.png"
rmse=$(compare -metric RMSE "$out/knobs-linux.png" "$out/knobs-wine.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/') || true
awk -v e="$rmse" 'BEGIN { exit !(e != "" && e < 0.08) }' \
  || fail "the editor under wine does not look like the Linux one (RMSE $rmse; see $out)"
pass "editor under wine: $(grep -m1 '^window' "$out/screenshot.log"), its controls match the Linux window (RMSE $rmse): $shot"

# The window goes on drawing: two shots 1.2 s apart while the transport plays,
# with the FM index changed through the host in between. The knob's area and the
# scope's plot differ between the shots, and the knob ends as the Linux window
# shows it after the same steps.
live=(--play --bpm 128 --pause 800)
whost screenshot "$(winpath "$win_dll")" "${live[@]}" --shot "$(winpath "$out/live-wine-1.png")" \
  --host-set "FM Index=9.5" --wait 1200 --out "$(winpath "$out/live-wine-2.png")" >"$out/live.log" 2>&1 \
  && [ -s "$out/live-wine-2.png" ] || fail "the live window under wine (see $out/live.log)"
"$lin_host" screenshot "$lin_bundle" "${live[@]}" --shot "$out/live-linux-1.png" \
  --host-set "FM Index=9.5" --wait 1200 --out "$out/live-linux-2.png" >/dev/null
region_rmse() { # image, image, crop: the RMSE of that area of the two
  convert "$1" -crop "$3" +repage "$out/region-a.png"
  convert "$2" -crop "$3" +repage "$out/region-b.png"
  compare -metric RMSE "$out/region-a.png" "$out/region-b.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true
}
knob=66x82+468+168 scope=350x160+24+62
knob_moved=$(region_rmse "$out/live-wine-1.png" "$out/live-wine-2.png" $knob)
scope_moved=$(region_rmse "$out/live-wine-1.png" "$out/live-wine-2.png" $scope)
knob_vs_linux=$(region_rmse "$out/live-linux-2.png" "$out/live-wine-2.png" $knob)
knob_was=$(region_rmse "$out/live-linux-2.png" "$out/live-wine-1.png" $knob)
awk -v k="$knob_moved" -v s="$scope_moved" 'BEGIN { exit !(k != "" && s != "" && k > 0.05 && s > 0.03) }' \
  || fail "the window under wine stopped drawing: between the two shots the knob changed by RMSE $knob_moved, the scope by $scope_moved (see $out/live-wine-*.png)"
awk -v e="$knob_vs_linux" -v w="$knob_was" 'BEGIN { exit !(e != "" && w != "" && e < 0.08 && e < w / 2) }' \
  || fail "the knob under wine does not show the host's value as on Linux (RMSE $knob_vs_linux, before the change $knob_was; see $out)"
pass "the window under wine keeps drawing: knob changed by RMSE $knob_moved (now $knob_vs_linux from Linux), scope by $scope_moved"

echo "test-win: all Windows tests passed in $(( $(date +%s) - started )) s"
