#!/usr/bin/env bash
# Each build reads what the other wrote and writes it back byte for byte the
# same: the plain project, the settings files and a preset; a project sealed
# by one build opens in the other (its plain form equals the plain project).
#   exchange_test.sh <linux tool> <windows tool> <wine> <work folder>
set -euo pipefail
linux_tool="$1" windows_tool="$2" wine="$3" work="$4"
if [ -z "$linux_tool" ] || [ ! -x "$linux_tool" ]; then
  echo "SKIPPED: no Linux build's exchange tool (QUORINDEL_LINUX_EXCHANGE_TOOL; scripts/test sets it)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
on_linux() { "$linux_tool" "$@"; }
on_windows() { "$wine" "$windows_tool" "$@"; }

failures=0
same() {
  if cmp -s "$1" "$2"; then echo "same: $1 = $2"; else echo "DIFFERENT: $1 and $2"; diff <(xxd "$1") <(xxd "$2") | head -20 || true; failures=$((failures + 1)); fi
}
plain=(project.quorindel audio_settings.json ui_settings.json Lead_preset.json)

# Linux writes, Windows reads and writes back, Linux reads that again.
on_linux make "$work/linux"
on_windows rewrite "$work/linux" "$work/linux-windows"
on_linux rewrite "$work/linux-windows" "$work/linux-windows-linux"
for f in "${plain[@]}"; do same "$work/linux/$f" "$work/linux-windows/$f"; done
same "$work/linux/project.quorindel" "$work/linux-windows/sealed-opened.quorindel"
same "$work/linux/project.quorindel" "$work/linux-windows-linux/sealed-opened.quorindel"

# Windows writes, Linux reads and writes back.
on_windows make "$work/windows"
on_linux rewrite "$work/windows" "$work/windows-linux"
for f in "${plain[@]}"; do same "$work/windows/$f" "$work/windows-linux/$f"; done
same "$work/windows/project.quorindel" "$work/windows-linux/sealed-opened.quorindel"
# And both builds write the same files from the same document.
for f in "${plain[@]}"; do same "$work/linux/$f" "$work/windows/$f"; done

if [ "$failures" -ne 0 ]; then echo "$failures files differ"; exit 1; fi
echo "every exchanged file is the same"
