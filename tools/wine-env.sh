# Sourced by the Wine helpers: the environment every Wine run of ours uses.
export WINEDEBUG=${WINEDEBUG:--all}
# No downloads of Mono or Gecko; our own telephony provider and dial-up
# stand-in beside the program replace Wine's stubs.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;tapi32,rasapi32=n,b}
export WINEARCH=win64

# Use the display of the running session when we have none of our own.
if [ -z "${DISPLAY:-}" ] && [ -n "${CARVELO_SESSION_DIR:-}" ] && [ -s "$CARVELO_SESSION_DIR/display" ]; then
    export DISPLAY=":$(cat "$CARVELO_SESSION_DIR/display")"
fi
