#!/usr/bin/env bash
# The listing index side by side with the plain walk and fd (and plocate when it is installed), warm cache:
#   1. a rare names search, "file-04321-*" (one folder's 200 files), over a tree of 1,000,000 entries searched before;
#   2. "*" over /usr, already indexed, with the floor of such a walk (bench/walk_floor known);
#   both on all processors and on two (taskset -c 0,1), the commands of each taking turns;
#   3. the cost of keeping the index: a walk that writes it (the index emptied first) against one that does not.
#
#   bench/index_bench.sh [BUILD_DIR] [TREE] [RUNS]   (defaults: build, /tmp/kelvane-index-tree, 5)
#
# The index is kept in a folder of this script's own ($XDG_CACHE_HOME points there), never in the user's cache.
set -euo pipefail
build=${1:-build}
tree=${2:-/tmp/kelvane-index-tree}
runs=${3:-5}
cli="$build/kelvane-cli"
cache=$(mktemp -d /tmp/kelvane-index-cache-XXXXXX)
trap 'rm -rf "$cache"' EXIT
export XDG_CACHE_HOME="$cache"

if [ ! -d "$tree/d4999" ]; then
    # 5,000 folders of 200 empty files: file-FFFFF-NNN.txt, so that "file-04321-*" names one folder's files.
    python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root, exist_ok=True)
for f in range(5000):
    d = os.path.join(root, "d%d" % f)
    os.makedirs(d, exist_ok=True)
    for n in range(200):
        os.close(os.open(os.path.join(d, "file-%05d-%03d.txt" % (f, n)), os.O_CREAT | os.O_WRONLY, 0o644))
PY
    # The folders' times must have settled before the index may stand for them.
    sleep 4
fi

fd=$(command -v fd || command -v fdfind || true)
plocate_db=
if command -v plocate > /dev/null && command -v updatedb > /dev/null; then
    updatedb -l 0 -U "$tree" -o "$cache/plocate.db"
    plocate_db="$cache/plocate.db"
fi

# The commands of one comparison, "label" "command" pairs, run in turn RUNS rounds (so that a change of the
# machine's load falls on all of them alike), each under $pin; the best wall-clock time of each, in milliseconds.
compare() {
    local -a labels=() commands=() best=()
    while [ $# -ge 2 ]; do labels+=("$1"); commands+=("$2"); best+=(""); shift 2; done
    for ((round = 0; round < runs; round++)); do
        for i in "${!commands[@]}"; do
            local start end ms
            start=$(date +%s%N)
            eval "$pin ${commands[$i]}" > /dev/null 2>&1 || true
            end=$(date +%s%N)
            ms=$(( (end - start) / 1000000 ))
            if [ -z "${best[$i]}" ] || [ "$ms" -lt "${best[$i]}" ]; then best[$i]=$ms; fi
        done
    done
    for i in "${!labels[@]}"; do printf '  %-56s %8s ms\n' "${labels[$i]}" "${best[$i]}"; done
}

# Searched once, and again once its folders' times have settled, so that the index holds all of it.
"$cli" -q --paths "$tree" '*' > /dev/null
"$cli" -q --paths /usr '*' > /dev/null
sleep 4
"$cli" -q --paths "$tree" '*' > /dev/null
"$cli" -q --paths /usr '*' > /dev/null

for pin in "" "taskset -c 0,1"; do
    echo "== ${pin:-all $(nproc) processors}"
    echo "rare name 'file-04321-*' over $tree"
    compare "kelvane-cli --no-index" "'$cli' -q --no-index --paths '$tree' 'file-04321-*'" \
        "kelvane-cli (indexed)" "'$cli' -q --paths '$tree' 'file-04321-*'" \
        ${fd:+"fd -u -g"} ${fd:+"'$fd' -u -g 'file-04321-*' '$tree'"} \
        ${plocate_db:+"plocate"} ${plocate_db:+"plocate -d '$plocate_db' 'file-04321-*'"}
    [ -n "$plocate_db" ] || echo "  plocate: not installed"
    echo "'*' over /usr"
    compare "kelvane-cli --no-index" "'$cli' -q --no-index --paths /usr '*'" \
        "kelvane-cli (indexed)" "'$cli' -q --paths /usr '*'" \
        ${fd:+"fd -u . /usr"} ${fd:+"'$fd' -u . /usr"}
    # The least an indexed walk can cost here: every status read by as many threads as it may use.
    if [ -x "$build/bench/walk_floor" ]; then
        threads=$(eval "$pin nproc")
        [ "$threads" -gt 8 ] && threads=8
        printf '  floor: '
        eval "$pin '$build/bench/walk_floor' known $threads /usr"
    fi
done
"$cli" --index-status

echo "== keeping the index: a walk that writes it, the index emptied before each run"
pin=
compare "kelvane-cli --no-index '*' $tree" "'$cli' -q --no-index --paths '$tree' '*'" \
    "kelvane-cli (writing the index) '*' $tree" "'$cli' --forget-index; '$cli' -q --paths '$tree' '*'" \
    "kelvane-cli --no-index '*' /usr" "'$cli' -q --no-index --paths /usr '*'" \
    "kelvane-cli (writing the index) '*' /usr" "'$cli' --forget-index; '$cli' -q --paths /usr '*'"
"$cli" --index-status
