#!/usr/bin/env bash
# A query beside ugrep's --bool --files on the same tree: Kelvane's --query with three terms that must all occur,
# letter case ignored, against `ugrep --bool --files -l -i` with the same terms, run in turns (Kelvane, ugrep,
# Kelvane, ...) so that both see the same state of the machine, on all cores and on two (taskset -c 0,1). Prints
# the median wall time of each, the ratio Kelvane / ugrep, and whether the two list the same files (and which
# differ when they do not). ugrep's -S follows linked folders as well as linked files; Kelvane lists a linked
# folder but never enters it, so the files ugrep alone lists lie below such links.
#
#   bench/query_compare.sh [TREE] [ROUNDS] [QUERY]   (defaults: /usr/include, 7, "mutex lock unlock")
#   KELVANE=path/to/kelvane-cli bench/query_compare.sh ...
set -euo pipefail

tree=${1:-/usr/include}
rounds=${2:-7}
query=${3:-mutex lock unlock}
here=$(cd "$(dirname "$0")/.." && pwd)
kelvane=${KELVANE:-$here/build/kelvane-cli}
ugrep=$(command -v ugrep || true)
[ -x "$kelvane" ] || { echo "build Kelvane first (make build): $kelvane not found" >&2; exit 1; }
[ -n "$ugrep" ] || { echo "ugrep is needed: apt-get install ugrep" >&2; exit 1; }

. "$here/bench/peer_timing.sh"

# Kelvane follows links to files; so does ugrep with -S.
kelvane_side() { "$@" "$kelvane" --quiet --paths --query "$query" --base "$tree"; }
ugrep_side() { "$@" "$ugrep" --bool --files -l -i -r -S -- "$query" "$tree"; }

echo "tree: $tree   query: $query   rounds: $rounds (interleaved, median)"
same_files kelvane kelvane_side ugrep ugrep_side
time_in_turns "$rounds" kelvane kelvane_side ugrep ugrep_side
