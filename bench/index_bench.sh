#!/usr/bin/env bash
# The listing index side by side with the plain walk and fd (and plocate when it is installed), warm cache:
#   1. a rare names search, "file-04321-*" (one folder's 200 files), over a tree of 1,000,000 entries searched before;
#   2. "*" over /usr, already indexed;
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

# The best of RUNS wall-clock times of a command, in milliseconds.
best() {
    local best_ms=
    for ((i = 0; i < runs; i++)); do
        local start end ms
        start=$(date +%s%N)
        "$@" > /dev/null 2>&1 || true
        end=$(date +%s%N)
        ms=$(( (end - start) / 1000000 ))
        if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
    done
    echo "$best_ms"
}

report() { printf '%-58s %8s ms\n' "$1" "$2"; }

fd=$(command -v fd || command -v fdfind || true)
echo "== rare name over $tree ($(nproc) processors)"
report "kelvane-cli --no-index 'file-04321-*'" "$(best "$cli" -q --no-index --paths "$tree" 'file-04321-*')"
"$cli" -q --paths "$tree" '*' > /dev/null
report "kelvane-cli (indexed) 'file-04321-*'" "$(best "$cli" -q --paths "$tree" 'file-04321-*')"
[ -n "$fd" ] && report "fd -g 'file-04321-*'" "$(best "$fd" -u -g 'file-04321-*' "$tree")"
if command -v plocate > /dev/null && command -v updatedb > /dev/null; then
    updatedb -l 0 -U "$tree" -o "$cache/plocate.db"
    report "plocate 'file-04321-*'" "$(best plocate -d "$cache/plocate.db" 'file-04321-*')"
else
    echo "plocate: not installed"
fi
"$cli" --index-status

echo "== '*' over /usr"
report "kelvane-cli --no-index '*' /usr" "$(best "$cli" -q --no-index --paths /usr '*')"
"$cli" -q --paths /usr '*' > /dev/null
sleep 4
"$cli" -q --paths /usr '*' > /dev/null
report "kelvane-cli (indexed) '*' /usr" "$(best "$cli" -q --paths /usr '*')"
[ -n "$fd" ] && report "fd -u . /usr" "$(best "$fd" -u . /usr)"

echo "== keeping the index: a walk that writes it, the index emptied before each run"
write_run() { "$cli" --forget-index > /dev/null; "$cli" -q --paths "$1" '*'; }
report "kelvane-cli --no-index '*' $tree" "$(best "$cli" -q --no-index --paths "$tree" '*')"
report "kelvane-cli (writing the index) '*' $tree" "$(best write_run "$tree")"
report "kelvane-cli --no-index '*' /usr" "$(best "$cli" -q --no-index --paths /usr '*')"
report "kelvane-cli (writing the index) '*' /usr" "$(best write_run /usr)"
"$cli" --index-status
