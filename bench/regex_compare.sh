#!/usr/bin/env bash
# A regular expression beside ripgrep and grep on the same tree: Kelvane's --regex against `rg -l` and `grep -P -l`
# with the same pattern, run in turns (Kelvane, rg, grep, Kelvane, ...) so that all see the same state of the machine,
# warm, on all cores and on two (taskset -c 0,1). Prints the median wall time of each, the ratios of Kelvane to the
# others, and whether Kelvane and rg list the same files (and a few of those that differ when they do not). OTHER=
# path/to/kelvane-cli times another build in the same turns; GREP=0 leaves grep out. rg is told to walk hidden entries, to ignore
# no .gitignore and to follow links as Kelvane does with files (-uu -L); it still leaves out the files it takes
# for binary (a NUL byte), which Kelvane searches as text, and it enters linked folders, which Kelvane lists only.
#
#   bench/regex_compare.sh [TREE] [ROUNDS] [PATTERN]   (defaults: /usr/lib, 7, "[Cc]opyright \(C\) [0-9]{4}")
#   KELVANE=path/to/kelvane-cli bench/regex_compare.sh ...
set -euo pipefail

tree=${1:-/usr/lib}
rounds=${2:-7}
# The default is set apart: a brace of the pattern inside ${3:-...} would close the expansion.
default_pattern='[Cc]opyright \(C\) [0-9]{4}'
pattern=${3:-$default_pattern}
here=$(cd "$(dirname "$0")/.." && pwd)
kelvane=${KELVANE:-$here/build/kelvane-cli}
rg=$(command -v rg || true)
[ -x "$kelvane" ] || { echo "build Kelvane first (make build): $kelvane not found" >&2; exit 1; }
[ -n "$rg" ] || { echo "ripgrep is needed: apt-get install ripgrep" >&2; exit 1; }

. "$here/bench/peer_timing.sh"

kelvane_side() { "$@" "$kelvane" --quiet --paths --case-sensitive --regex "$pattern" --base "$tree" 2>/dev/null; }
other_side() { "$@" "$OTHER" --quiet --paths --case-sensitive --regex "$pattern" --base "$tree" 2>/dev/null; }
rg_side() { "$@" "$rg" -l -uu -L --no-config --no-messages -- "$pattern" "$tree"; }
# grep -R follows every link, to folders too; -s keeps its complaints about unreadable entries quiet.
grep_side() { "$@" grep -P -R -l -s -- "$pattern" "$tree"; }

echo "tree: $tree   pattern: $pattern   rounds: $rounds (interleaved, median)"
same_files kelvane kelvane_side rg rg_side
sides=(kelvane kelvane_side rg rg_side)
[ "${GREP:-1}" = 0 ] || sides+=(grep grep_side)
[ -z "${OTHER:-}" ] || sides+=(other other_side)
time_in_turns "$rounds" "${sides[@]}"
