#!/usr/bin/env bash
# wine-session.sh start|stop|template|run COMMAND...
# Start: a display (Xvfb, only when DISPLAY is unset), a booted Wine prefix and
# a persistent wineserver, shared by every test of one run. Stop: end them.
# Template: boots the prefix and ends its session again, so that its files can
# be copied. Run: runs a command in a session of its own on a copy of the
# template prefix $CARVELO_TEMPLATE_PREFIX (made afresh as WINEPREFIX, the
# Windows files linked rather than copied) with a display of its own, then ends
# the session; exits with the command's exit code.
# Needs WINEPREFIX and CARVELO_SESSION_DIR.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${WINEPREFIX:?WINEPREFIX is not set}"
: "${CARVELO_SESSION_DIR:?CARVELO_SESSION_DIR is not set}"
session=$CARVELO_SESSION_DIR
# How long the wineserver outlives the last program: for good in a shared session,
# which "stop" ends; half a minute in a session of one command, so that none is left
# behind when that command is killed.
persist=
# Set for the session that a whole test run shares.
shared=

start_display() {
    mkdir -p "$session"
    rm -f "$session/display"
    if [ -z "${DISPLAY:-}" ]; then
        # -displayfd picks a free display number and writes it to fd 3.
        setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
            3>"$session/display.tmp" >/dev/null 2>&1 </dev/null &
        echo $! >"$session/xvfb.pid"
        for _ in $(seq 1 300); do
            [ -s "$session/display.tmp" ] && break
            sleep 0.1
        done
        if [ ! -s "$session/display.tmp" ]; then
            echo "Xvfb did not start" >&2
            exit 1
        fi
        tr -d '\n' <"$session/display.tmp" >"$session/display"
        rm -f "$session/display.tmp"
    fi
}

start() {
    start_display
    . "$here/wine-env.sh"
    mkdir -p "$WINEPREFIX"
    # Keep one wineserver for the whole run so each test starts quickly.
    setsid wineserver -p$persist >/dev/null 2>&1 </dev/null
    # Boot (or, for a new prefix, create) the prefix here, so that the services
    # Wine starts with it hold this log open rather than a test's output.
    if [ -f "$WINEPREFIX/system.reg" ]; then
        setsid wineboot >"$session/wineboot.log" 2>&1 </dev/null
    else
        setsid wineboot -i >"$session/wineboot.log" 2>&1 </dev/null
    fi
    # Without a window manager, managed windows make Wine wait two seconds on
    # every hide for a state change that never comes.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$session/wineboot.log" 2>&1 </dev/null
    # A CD-ROM drive R: on the session's folder "cdrom", for the tests of the update from disk. Wine's mount
    # manager learns drive types when the prefix boots, so a new mapping boots the prefix once more.
    mkdir -p "$session/cdrom"
    ln -sfn "$session/cdrom" "$WINEPREFIX/dosdevices/r:"
    if ! wine reg query 'HKLM\Software\Wine\Drives' /v r: 2>/dev/null </dev/null | grep -qi cdrom; then
        wine reg add 'HKLM\Software\Wine\Drives' /v r: /d cdrom /f >>"$session/wineboot.log" 2>&1 </dev/null
        wineserver -k >/dev/null 2>&1 || true
        setsid wineserver -p$persist >/dev/null 2>&1 </dev/null
        setsid wineboot >>"$session/wineboot.log" 2>&1 </dev/null
    fi
    # This Wine build does not look in its data folder for its own fonts
    # (fonts-wine: Tahoma, MS Sans Serif, Marlett); the prefix gets copies.
    fonts="$WINEPREFIX/drive_c/windows/Fonts"
    if [ -d "$fonts" ]; then
        for f in /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon; do
            [ -e "$f" ] && [ ! -e "$fonts/${f##*/}" ] && cp "$f" "$fonts/"
        done
    fi
    # Wine's desktop process, started with the first window and ended once no program uses the desktop,
    # keeps the output of the program that started it open: a test's, which ctest then waits on until the
    # desktop ends. Started here by a program that uses the desktop until the session ends, it holds this log.
    probe=${CARVELO_BINARY_DIR:-}/tools/probe/carvelo_probe.exe
    if [ -n "$shared" ] && [ -f "$probe" ]; then
        rm -f "$session/desktop"
        setsid wine "$probe" --desktop >"$session/desktop" 2>>"$session/wineboot.log" </dev/null &
        for _ in $(seq 1 600); do
            grep -q ready "$session/desktop" 2>/dev/null && break
            sleep 0.1
        done
        if ! grep -q ready "$session/desktop" 2>/dev/null; then
            echo "the session's desktop did not start" >&2
            exit 1
        fi
    fi
    echo "wine session ready (DISPLAY=${DISPLAY:-none}, WINEPREFIX=$WINEPREFIX)"
}

stop() {
    . "$here/wine-env.sh"
    # Waits for the server to end, so that the registry is on disk.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    if [ -f "$session/xvfb.pid" ]; then
        kill "$(cat "$session/xvfb.pid")" 2>/dev/null || true
        rm -f "$session/xvfb.pid" "$session/display"
    fi
    echo "wine session stopped"
}

# The template prefix as WINEPREFIX: the files Wine writes (registry, settings files,
# the users' folders) copied, the rest of the Windows folder linked.
copy_template() {
    : "${CARVELO_TEMPLATE_PREFIX:?CARVELO_TEMPLATE_PREFIX is not set}"
    if [ ! -f "$CARVELO_TEMPLATE_PREFIX/system.reg" ]; then
        echo "no template prefix at $CARVELO_TEMPLATE_PREFIX" >&2
        exit 1
    fi
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    cp -al "$CARVELO_TEMPLATE_PREFIX" "$WINEPREFIX"
    find "$WINEPREFIX" -type f \( ! -path "$WINEPREFIX/drive_c/windows/*" -o -iname '*.ini' -o -iname '*.log' \) \
        -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done' sh {} +
}

run() {
    persist=30
    copy_template
    trap 'stop >/dev/null' EXIT
    trap 'exit 143' TERM INT
    start >/dev/null
    . "$here/wine-env.sh"
    "$@"
}

case "${1:-}" in
    start)
        shared=1
        start
        ;;
    stop) stop ;;
    template) start && stop ;;
    run)
        shift
        run "$@"
        ;;
    *) echo "usage: $0 start|stop|template|run COMMAND..." >&2; exit 2 ;;
esac
