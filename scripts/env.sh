# Shared settings of the scripts; sourced, not run.
QUORVEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QUORVEL_ROOT
# One Wine prefix for builds and tests, kept under the build folder.
export WINEPREFIX=${WINEPREFIX:-$QUORVEL_ROOT/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
QUORVEL_WINE=/usr/lib/wine/wine64
[ -x "$QUORVEL_WINE" ] || QUORVEL_WINE=$(command -v wine64 || command -v wine || echo wine)
export QUORVEL_WINE
# Debian's interpreter: test tooling needs its python3-* packages.
export QUORVEL_PYTHON=/usr/bin/python3
