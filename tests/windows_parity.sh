#!/usr/bin/env bash
# The Linux programs and the Windows programs (through Wine) side by side on
# the same stores; see tests/parity.sh. Windows writes stdout and stderr in
# text mode, so there every LF of the Linux output is CR LF, and names
# folders by Windows paths.
#
# usage: tests/windows_parity.sh LINUX_PROGRAM WINDOWS_PROGRAM LINUX_RECOVER
#                                WINDOWS_RECOVER MAKE_STORE
# WINE names the emulator (default: wine); its WINEPREFIX must be set up.
# Wine reads the Linux arguments and file names in the locale's character
# set: a UTF-8 one, or the names beyond ASCII arrive garbled.
export LC_ALL=C.UTF-8
exec "$(dirname "$0")/parity.sh" --crlf --windows-paths --runner "${WINE:-wine}" windows "$@"
