#!/usr/bin/env bash
# Makes a tree of about N entries for the benchmarks of many results: N/1000 folders of 1000 empty files each.
#
#   bench/make_tree.sh [N] [FOLDER]      (defaults: 1000000, /tmp/kelvane-bench-tree)
#
# Then, for instance: SECTIONS=names bench/compare.sh /tmp/kelvane-bench-tree 3
set -euo pipefail
count=${1:-1000000}
root=${2:-/tmp/kelvane-bench-tree}
folders=$(( (count + 999) / 1000 ))
mkdir -p "$root"
for ((f = 1; f <= folders; f++)); do
    dir="$root/d$f"
    [ -d "$dir" ] && continue
    mkdir "$dir"
    (cd "$dir" && printf 'file%d.txt\0' $(seq 1 1000) | xargs -0 touch)
done
echo "$root: $(find "$root" | wc -l) entries"
