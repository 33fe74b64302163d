#!/usr/bin/env bash
# A regular expression beside ripgrep on the same tree: Kelvane's --regex against `rg -l` with the same pattern,
# run in turns (Kelvane, rg, Kelvane, ...) so that both see the same state of the machine, warm, on all cores and
# on two (taskset -c 0,1). Prints the median wall time of each, the ratio Kelvane / rg, and whether the two list
# the same files (and a few of those that differ when they do not). rg is told to walk hidden entries, to ignore
# no .gitignore and to follow links as Kelvane does with files (-uu -L); it still leaves out the files it takes
# for binary (a NUL byte), which Kelvane searches as text, and it enters linked folders, which Kelvane lists only.
#
#   bench/regex_compare.sh [TREE] [ROUNDS] [PATTERN]   (defaults: /usr/lib, 7, "[Cc]opyright \(C\) [0-9]{4}")
#   KELVANE=path/to/kelvane-cli bench/regex_compare.sh ...
set -euo pipefail

tree=${1:-/usr/lib}
rounds=${2:-7}
pattern=${3:-[Cc]opyright \\(C\\) [0-9]{4}}
here=$(cd "$(dirname "$0")/.." && pwd)
kelvane=${KELVANE:-$here/build/kelvane-cli}
rg=$(command -v rg || true)
[ -x "$kelvane" ] || { echo "build Kelvane first (make build): $kelvane not found" >&2; exit 1; }
[ -n "$rg" ] || { echo "ripgrep is needed: apt-get install ripgrep" >&2; exit 1; }

run_kelvane() { "$@" "$kelvane" --quiet --paths --case-sensitive --regex "$pattern" --base "$tree" 2>/dev/null | cat >/dev/null; }
run_rg() { "$@" "$rg" -l -uu -L --no-config --no-messages -- "$pattern" "$tree" | cat >/dev/null; }

ms_of() {
    local start end
    start=$(date +%s%N)
    "$@" || true
    end=$(date +%s%N)
    awk -v a="$start" -v b="$end" 'BEGIN{ printf "%.1f", (b - a) / 1e6 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk "BEGIN{ if ($2 > 0) printf \"%.2f\", $1 / $2; else print \"-\" }"; }

echo "tree: $tree   pattern: $pattern   rounds: $rounds (interleaved, median)"
k_list=$(mktemp) r_list=$(mktemp)
"$kelvane" --quiet --paths --case-sensitive --regex "$pattern" --base "$tree" 2>/dev/null | sort >"$k_list" || true
"$rg" -l -uu -L --no-config --no-messages -- "$pattern" "$tree" | sort >"$r_list" || true
echo "files: kelvane $(wc -l <"$k_list"), rg $(wc -l <"$r_list")"
if cmp -s "$k_list" "$r_list"; then
    echo "the same files"
else
    echo "only kelvane ($(comm -23 "$k_list" "$r_list" | wc -l)):"; comm -23 "$k_list" "$r_list" | head -5 || true
    echo "only rg ($(comm -13 "$k_list" "$r_list" | wc -l)):"; comm -13 "$k_list" "$r_list" | head -5 || true
fi
rm -f "$k_list" "$r_list"

printf '%-14s %12s %12s %10s\n' cpus kelvane_ms rg_ms ratio
for cpus in all 0,1; do
    prefix=()
    [ "$cpus" = all ] || prefix=(taskset -c "$cpus")
    run_kelvane "${prefix[@]}" || true; run_rg "${prefix[@]}" || true # warm (rg exits with 2 on a broken link)
    k_times=() r_times=()
    for _ in $(seq "$rounds"); do
        k_times+=("$(ms_of run_kelvane "${prefix[@]}")")
        r_times+=("$(ms_of run_rg "${prefix[@]}")")
    done
    k=$(printf '%s\n' "${k_times[@]}" | median)
    r=$(printf '%s\n' "${r_times[@]}" | median)
    printf '%-14s %12s %12s %10s\n' "$cpus" "$k" "$r" "$(ratio "$k" "$r")"
done
