#!/usr/bin/env bash
# A names search of every entry with its size and times, side by side with fd (with a metadata test, so that fd
# reads every entry's status as Kelvane does) and the floor of an ordered walk (bench/walk_floor rows), in one run:
# the programs take turns, round after round, so that whatever else the machine does weighs on each alike. Prints
# the median and the best of the rounds for each, and their ratios to fd; once on all processors and once pinned
# to two (taskset -c 0,1).
#
#   bench/names_compare.sh [TREE] [ROUNDS]          (defaults: /usr, 11)
#   PINS="all 0,1 0-3" bench/names_compare.sh ...    (the processor sets to run on; "all": no pinning)
#   KELVANE=path/to/kelvane-cli bench/names_compare.sh ...
#   INDEX=1 bench/names_compare.sh ...               (with the listing index, kept in a cache of its own)
#   OTHER=path/to/kelvane-cli bench/names_compare.sh (another build in the same turns, an older one say)
#
# A tree of a million entries: bench/make_tree.sh 1000000 /tmp/kelvane-bench-tree, then give it as TREE.
set -euo pipefail

tree=${1:-/usr}
rounds=${2:-11}
pins=${PINS:-all 0,1}
here=$(cd "$(dirname "$0")/.." && pwd)
kelvane=${KELVANE:-$here/build/kelvane-cli}
walk_floor=$(dirname "$kelvane")/bench/walk_floor
fd=$(command -v fdfind || command -v fd || true)
[ -x "$kelvane" ] || { echo "build Kelvane first (make build): $kelvane not found" >&2; exit 1; }
[ -n "$fd" ] || { echo "fd is needed (apt-get install fd-find)" >&2; exit 1; }

# The index, when asked for, lives in a cache of this run's own, so that no other search changes it meanwhile.
cache=$(mktemp -d)
trap 'rm -rf "$cache"' EXIT
index_option=--no-index
[ -n "${INDEX:-}" ] && index_option=
export XDG_CACHE_HOME=$cache

# ms CMD...: the wall time of one run in milliseconds, its output thrown away.
ms() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

# stats TIMES...: "median best" of the times given.
stats() {
    printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)], t[1] }'
}

ratio() { awk "BEGIN{ if ($2 > 0) printf \"%.2f\", $1 / $2; else print \"-\" }"; }

entries=$(find "$tree" 2>/dev/null | wc -l)
echo "$tree: $entries entries, $rounds rounds, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for pin in $pins; do
    run=()
    [ "$pin" != all ] && run=(taskset -c "$pin")
    cpus=$([ "$pin" = all ] && nproc || "${run[@]}" nproc)
    # One run of each first: the cache warm, the index (if any) recorded.
    "${run[@]}" "$kelvane" --cli $index_option --base "$tree" --masks '*' >/dev/null 2>&1 || true
    "${run[@]}" "$fd" -u --changed-before 2100-01-01 . "$tree" >/dev/null 2>&1 || true
    k=() f=() w=() o=()
    for _ in $(seq "$rounds"); do
        k+=("$(ms "${run[@]}" "$kelvane" --cli $index_option --base "$tree" --masks '*')")
        [ -n "${OTHER:-}" ] && o+=("$(ms "${run[@]}" "$OTHER" --cli $index_option --base "$tree" --masks '*')")
        f+=("$(ms "${run[@]}" "$fd" -u --changed-before 2100-01-01 . "$tree")")
        [ -x "$walk_floor" ] && w+=("$(ms "${run[@]}" "$walk_floor" rows "$cpus" "$tree")")
    done
    read -r k_med k_best < <(stats "${k[@]}")
    read -r f_med f_best < <(stats "${f[@]}")
    where=$([ "$pin" = all ] && echo 'all processors' || echo "taskset -c $pin")
    printf '\n%-34s %12s %10s %12s %10s\n' "$where ($cpus)" 'median ms' '/fd' 'best ms' '/fd'
    printf '%-34s %12s %10s %12s %10s\n' kelvane-cli "$k_med" "$(ratio "$k_med" "$f_med")" "$k_best" \
        "$(ratio "$k_best" "$f_best")"
    if [ ${#o[@]} -gt 0 ]; then
        read -r o_med o_best < <(stats "${o[@]}")
        printf '%-34s %12s %10s %12s %10s\n' "other: $(basename "$(dirname "$OTHER")")/$(basename "$OTHER")" "$o_med" \
            "$(ratio "$o_med" "$f_med")" "$o_best" "$(ratio "$o_best" "$f_best")"
    fi
    printf '%-34s %12s %10s %12s %10s\n' "fd --changed-before" "$f_med" 1.00 "$f_best" 1.00
    if [ ${#w[@]} -gt 0 ]; then
        read -r w_med w_best < <(stats "${w[@]}")
        printf '%-34s %12s %10s %12s %10s\n' "walk_floor rows $cpus" "$w_med" "$(ratio "$w_med" "$f_med")" "$w_best" \
            "$(ratio "$w_best" "$f_best")"
    fi
done
