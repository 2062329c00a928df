# Sourced by the test scripts: when there is no display, starts Xvfb on the first
# free display number from $1 and exports DISPLAY; its process id is in xvfb_pid
# (empty when none was started), for the caller's clean-up.
xvfb_pid=""
start_xvfb_if_needed() {
  [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1 || return 0
  for n in $(seq "$1" $(( $1 + 40 ))); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 2200x1400x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    return 0
  done
}
