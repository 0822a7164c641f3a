#!/bin/sh
# Runs a Windows program under Wine in the given prefix:
#   wine-run.sh PREFIX [PROGRAM ARGS...]
# The prefix is created on first use, once, without any dialog; with no
# program it is only created. The program's exit code is passed through.
set -eu
prefix=$(realpath -m "$1")
shift

export WINEPREFIX="$prefix"
export WINEARCH=win64
# Quiet, but for the memory manager's errors: they name a failed start.
export WINEDEBUG=-all,err+virtual
# No Mono or Gecko installers, no desktop menu entries, and no debugger
# on a crash: the program just ends with the exception code as exit code.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# Debian's wine64 comes without Wine's preloader, which reserves the fixed
# addresses Windows programs expect. With a randomised address space the
# kernel now and then maps something there first, and wine quits at start
# ("failed to map the shared user data", exit code 1, about one start in
# several thousand). A fixed layout has no such draw; where the kernel or a
# sandbox refuses it, wine runs as before.
norandom=
if setarch -R true 2>/dev/null; then
    norandom="setarch -R"
fi

if [ ! -e "$prefix/.ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    # Two programs started at once must not both build the prefix.
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -e "$prefix/.ready" ]; then
        if ! $norandom wine wineboot --init </dev/null >"$prefix.log" 2>&1; then
            echo "wine-run.sh: could not create the Wine prefix; see $prefix.log" >&2
            exit 1
        fi
        wineserver --wait
        touch "$prefix/.ready"
    fi
    flock -u 9
    exec 9>&-
fi

[ $# -eq 0 ] && exit 0

# Wine's server and service processes outlive the program, and would keep its
# output open (CTest then waits for them to quit, after every test). So when
# no server runs for the prefix, start one here with no output of its own, and
# the services with it; it stays up for a few seconds after the last program.
if wineserver -p10 </dev/null >/dev/null 2>&1; then
    $norandom wine wineboot </dev/null >/dev/null 2>&1 || true
fi
exec $norandom wine "$@"
