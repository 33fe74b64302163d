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

# Kelvane follows links to files; so does ugrep with -S. ugrep writes to a pipe: to /dev/null it stops early.
run_kelvane() { "$@" "$kelvane" --quiet --paths --query "$query" --base "$tree" | cat >/dev/null; }
run_ugrep() { "$@" "$ugrep" --bool --files -l -i -r -S -- "$query" "$tree" | cat >/dev/null; }

ms_of() {
    local start end
    start=$(date +%s%N)
    "$@" || true
    end=$(date +%s%N)
    awk -v a="$start" -v b="$end" 'BEGIN{ printf "%.1f", (b - a) / 1e6 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk "BEGIN{ if ($2 > 0) printf \"%.2f\", $1 / $2; else print \"-\" }"; }

echo "tree: $tree   query: $query   rounds: $rounds (interleaved, median)"
# The same files? Both lists sorted, compared as paths.
k_list=$(mktemp) u_list=$(mktemp)
"$kelvane" --quiet --paths --query "$query" --base "$tree" | sort >"$k_list"
"$ugrep" --bool --files -l -i -r -S -- "$query" "$tree" | sort >"$u_list"
echo "files: kelvane $(wc -l <"$k_list"), ugrep $(wc -l <"$u_list")"
if cmp -s "$k_list" "$u_list"; then
    echo "the same files"
else
    echo "only kelvane:"; comm -23 "$k_list" "$u_list" | head -5
    echo "only ugrep:"; comm -13 "$k_list" "$u_list" | head -5
fi
rm -f "$k_list" "$u_list"

printf '%-14s %12s %12s %10s\n' cpus kelvane_ms ugrep_ms ratio
for cpus in all 0,1; do
    prefix=()
    [ "$cpus" = all ] || prefix=(taskset -c "$cpus")
    run_kelvane "${prefix[@]}"; run_ugrep "${prefix[@]}" # warm
    k_times=() u_times=()
    for _ in $(seq "$rounds"); do
        k_times+=("$(ms_of run_kelvane "${prefix[@]}")")
        u_times+=("$(ms_of run_ugrep "${prefix[@]}")")
    done
    k=$(printf '%s\n' "${k_times[@]}" | median)
    u=$(printf '%s\n' "${u_times[@]}" | median)
    printf '%-14s %12s %12s %10s\n' "$cpus" "$k" "$u" "$(ratio "$k" "$u")"
done
