#!/usr/bin/env bash
# Makes sure the wine prefix named by $1 is whole, and makes it when it is not
# (run by scripts/test-win.sh for build-win/wine).
#
# A new prefix is made in a folder beside it (<prefix>.new.XXXXXX) by
# `wineboot --init`, then smoke-run: `cmd /c echo ok` must print "ok", which needs
# kernel32 and the rest of the prefix's system folder. Only then is it marked
# (<prefix>/.brevakin-prefix, holding the version of wine that made it) and moved
# into place. When a step fails, wine's own output is printed, the half-made
# folder is deleted and the whole making is tried once more.
#
# A prefix found from an earlier run is kept only when it has the marker, was made
# by this version of wine and passes the smoke run; otherwise it is deleted and
# made again. So a prefix left half-made by a failed or killed wineboot (a
# system.reg but no loadable kernel32.dll: "status c0000135") never stays.
#
# Environment: WINE, the wine loader (default /usr/lib/wine/wine64); WINESERVER
# (default /usr/lib/wine/wineserver); WINE_PREFIX_TIMEOUT, seconds a wine step may
# take (default 300). WINEDLLOVERRIDES and XDG_*_HOME pass through to wine.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 <prefix folder>" >&2; exit 2; }
prefix="$(realpath -m "$1")"
wine="${WINE:-/usr/lib/wine/wine64}"
wineserver="${WINESERVER:-/usr/lib/wine/wineserver}"
step_timeout="${WINE_PREFIX_TIMEOUT:-300}"
marker=.brevakin-prefix
# No Mono or Gecko installer prompts, no menu entries: the same as the tests use.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES-mscoree,mshtml=;winemenubuilder.exe=d}"
# wine's errors and warnings, not its notes on unimplemented calls, go to the log
# that is printed when a step fails.
export WINEDEBUG=fixme-all

say() { echo "wine-prefix: $*"; }
show_log() { # file: wine's output, indented
  if [ -s "$1" ]; then sed 's/^/  | /' "$1"; else echo "  | (wine printed nothing)"; fi
}

version=$("$wine" --version 2>&1) || { say "cannot run $wine: $version"; exit 1; }

mkdir -p "$(dirname "$prefix")"
# One maker at a time for this prefix. (wine's processes are started without the
# lock's descriptor, or the wineserver, which lives on, would hold the lock.)
exec 9>"$prefix.lock"
flock 9

# Stops that prefix's wineserver (only that one) and deletes the folder, with the
# folder in /tmp that wine keeps for the server's socket.
discard() { # folder
  local dir="$1" sockets=""
  [ -e "$dir" ] || return 0
  if [ -d "$dir" ]; then
    WINEPREFIX="$dir" timeout 30 "$wineserver" 9>&- -k >/dev/null 2>&1 || true
    WINEPREFIX="$dir" timeout 30 "$wineserver" 9>&- -w >/dev/null 2>&1 || true
    [ -f "$dir/wineserver" ] && sockets=$(head -c 64 "$dir/wineserver" 2>/dev/null || true)
  fi
  rm -rf "$dir"
  if [[ "$sockets" =~ ^wine-[A-Za-z0-9]{6}$ ]]; then rm -rf "${TMPDIR:-/tmp}/$sockets"; fi
}

# The smoke run: 0 when wine starts a console program in the prefix and it prints
# "ok". Notes what went wrong in the log.
smoke() { # folder, log file
  local dir="$1" log="$2" out rc=0 f
  for f in system.reg user.reg userdef.reg drive_c/windows/system32/kernel32.dll; do
    [ -s "$dir/$f" ] || { echo "wine-prefix: $f is missing" >>"$log"; return 1; }
  done
  out=$(WINEPREFIX="$dir" timeout "$step_timeout" "$wine" 9>&- cmd /c echo ok 2>>"$log" </dev/null) || rc=$?
  if [ $rc -ne 0 ]; then
    echo "wine-prefix: 'cmd /c echo ok' exited with status $rc$([ $rc -eq 124 ] && echo ' (timed out)')" >>"$log"
    return 1
  fi
  if [ "$(printf %s "$out" | tr -d '\r\n')" != ok ]; then
    echo "wine-prefix: 'cmd /c echo ok' printed: $out" >>"$log"
    return 1
  fi
}

# Makes the prefix beside its place and moves it in after the smoke run.
# (Called under if, where set -e does not act: every step checks for itself.)
make_prefix() { # attempt number
  local tmp log rc=0 reason=""
  tmp=$(mktemp -d "$prefix.new.XXXXXX") || return 1
  log="$tmp.log"
  say "making $prefix (attempt $1, in $(basename "$tmp"))"
  WINEPREFIX="$tmp" timeout "$step_timeout" "$wine" 9>&- wineboot --init >"$log" 2>&1 </dev/null || rc=$?
  WINEPREFIX="$tmp" timeout 60 "$wineserver" 9>&- -w >>"$log" 2>&1 || true
  if [ $rc -ne 0 ]; then
    reason="wineboot --init exited with status $rc$([ $rc -eq 124 ] && echo " (timed out after $step_timeout s)")"
  elif ! smoke "$tmp" "$log"; then
    reason="the smoke run in the new prefix failed"
  fi
  # Its wineserver gone before the folder moves (the server is found by the folder).
  WINEPREFIX="$tmp" timeout 60 "$wineserver" 9>&- -w >>"$log" 2>&1 || true
  if [ -n "$reason" ]; then
    say "attempt $1 failed: $reason; wine's output:"
    show_log "$log"
    discard "$tmp"
    rm -f "$log"
    return 1
  fi
  if ! { echo "$version" >"$tmp/$marker" && mv -T "$tmp" "$prefix"; }; then
    say "attempt $1 failed: the new prefix could not be moved into place"
    discard "$tmp"
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
  say "made $prefix ($version)"
}

# Leftovers of an interrupted run.
for d in "$prefix".new.* "$prefix".old.*; do
  case "$d" in *.log) rm -f "$d" ;; *) discard "$d" ;; esac
done

if [ -e "$prefix" ]; then
  why=""
  check_log=$(mktemp)
  if [ ! -f "$prefix/$marker" ]; then
    why="it has no smoke-run marker (an earlier run did not finish making it)"
  elif [ "$(cat "$prefix/$marker")" != "$version" ]; then
    why="it was made by $(cat "$prefix/$marker"), this is $version"
  elif ! smoke "$prefix" "$check_log"; then
    why="its smoke run failed; wine's output:"
  fi
  if [ -z "$why" ]; then
    rm -f "$check_log"
    exit 0
  fi
  say "the prefix $prefix is broken: $why"
  [ -s "$check_log" ] && show_log "$check_log"
  rm -f "$check_log"
  # Out of the way in one step, then deleted: the place is empty or whole.
  old="$prefix.old.$$"
  WINEPREFIX="$prefix" timeout 30 "$wineserver" 9>&- -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" timeout 30 "$wineserver" 9>&- -w >/dev/null 2>&1 || true
  mv -T "$prefix" "$old"
  discard "$old"
fi

if make_prefix 1; then exit 0; fi
say "retrying once"
if make_prefix 2; then exit 0; fi
say "could not make a working wine prefix in $prefix (twice); nothing is left there"
exit 1
