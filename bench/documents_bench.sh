#!/usr/bin/env bash
# Text inside documents: what the cache of extracted text saves, and what the documents switch costs.
#   1. 1,000 small PDFs (one in ten holds the word looked for) searched with --documents: the first search with an
#      empty cache, the second with the cache it left, and --no-cache beside them; the ratio first / second.
#   2. --text without --documents on /usr/lib and /usr/include, this build beside an older one (OLD_CLI, e.g. a
#      build of the commit before documents were read), on all processors and on two (taskset -c 0,1); then the
#      same search with --documents on /usr/include (no cache, and the cache warm) against it switched off.
# Runs are interleaved (one of each in turn, RUNS rounds) and the median of each is printed, in milliseconds.
#
#   bench/documents_bench.sh [BUILD_DIR] [OLD_CLI] [RUNS]   (defaults: build, none: part 2 compares nothing, 7)
#
# The cache is kept in folders of this script's own ($XDG_CACHE_HOME points there), never in the user's cache.
set -euo pipefail
build=${1:-build}
old_cli=${2:-}
runs=${3:-7}
cli="$build/kelvane-cli"
word=kelvanebenchword
absent=kelvane-absent-text-4711

[ -x "$cli" ] || { echo "build Kelvane first (make build): $cli not found" >&2; exit 1; }
[ -x "$build/kelvane-extract" ] || { echo "the extraction helper is not built: $build/kelvane-extract" >&2; exit 1; }
[ -z "$old_cli" ] || [ -x "$old_cli" ] || { echo "no such program: $old_cli" >&2; exit 1; }

work=$(mktemp -d /tmp/kelvane-documents-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME="$work/cache"

ratio() { awk "BEGIN{ if ($2 > 0) printf \"%.2f\", $1 / $2; else print \"-\" }"; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ms CMD...: the wall-clock time of one run of the command, in milliseconds (its output thrown away).
ms() {
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

# 1,000 PDFs of one page each, written as the tests write them: a catalog, the pages, a standard font, one page
# with one text object, and a cross-reference table with the objects' offsets.
pdfs="$work/pdfs"
python3 - "$pdfs" "$word" <<'PY'
import os, sys
root, word = sys.argv[1], sys.argv[2]
for d in range(10):
    os.makedirs(os.path.join(root, "d%d" % d), exist_ok=True)
for n in range(1000):
    text = "Invoice %04d for the %s account" % (n, word if n % 10 == 0 else "usual")
    stream = "BT /F1 18 Tf 72 720 Td (%s) Tj ET" % text
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
        "<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream),
    ]
    out = "%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += "%d 0 obj\n%s\nendobj\n" % (i + 1, body)
    xref = len(out)
    out += "xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += "".join("%010d 00000 n \n" % o for o in offsets)
    out += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(os.path.join(root, "d%d" % (n % 10), "invoice-%04d.pdf" % n), "w") as f:
        f.write(out)
PY

# The results must be the PDFs that hold the word, with the cache and without it, before any time counts.
for mode in --no-cache ""; do
    found=$("$cli" --documents $mode --text "$word" "$pdfs" 2>/dev/null | grep -c 'invoice-' || true)
    [ "$found" = 100 ] || { echo "--documents $mode found $found of the 100 PDFs holding the word" >&2; exit 1; }
done

# One round: the bytes alone (no --documents: the floor of walking and reading the files), --no-cache, then a new empty cache searched twice (first, then second).
round=0
echo "== 1,000 PDFs, --documents --text $word ($(nproc) processors, $runs rounds, median ms)"
for cpus in all 0,1; do
    if [ "$cpus" = all ]; then pin=(); else pin=(taskset -c "$cpus"); fi
    plain=() nocache=() first=() second=()
    for ((i = 0; i < runs; i++)); do
        round=$((round + 1))
        plain+=("$(ms "${pin[@]}" "$cli" --text "$word" "$pdfs")")
        nocache+=("$(ms "${pin[@]}" "$cli" --documents --no-cache --text "$word" "$pdfs")")
        export XDG_CACHE_HOME="$work/cache-$round"
        first+=("$(ms "${pin[@]}" "$cli" --documents --text "$word" "$pdfs")")
        second+=("$(ms "${pin[@]}" "$cli" --documents --text "$word" "$pdfs")")
    done
    p=$(median "${plain[@]}") n=$(median "${nocache[@]}") f=$(median "${first[@]}") s=$(median "${second[@]}")
    label="cpus $cpus:"
    printf '%-12s no documents %5s   --no-cache %5s   first (cold cache) %5s   second (warm) %5s   first/second %6s   no-cache/second %6s\n' \
        "$label" "$p" "$n" "$f" "$s" "$(ratio "$f" "$s")" "$(ratio "$n" "$s")"
done
export XDG_CACHE_HOME="$work/cache"

# taken LABEL CPUS CMD_A... -- CMD_B...: the two commands in turn, RUNS times each; prints both medians and A / B.
taken() {
    local label=$1 cpus=$2
    shift 2
    local a=() b=() i
    while [ "$1" != -- ]; do a+=("$1"); shift; done
    shift
    b=("$@")
    local pin=()
    [ "$cpus" = all ] || pin=(taskset -c "$cpus")
    local ta=() tb=()
    for ((i = 0; i < runs; i++)); do
        ta+=("$(ms "${pin[@]}" "${a[@]}")")
        tb+=("$(ms "${pin[@]}" "${b[@]}")")
    done
    local ma mb
    ma=$(median "${ta[@]}") mb=$(median "${tb[@]}")
    printf '%-44s cpus %-4s %8s %8s %8s\n' "$label" "$cpus" "$ma" "$mb" "$(ratio "$ma" "$mb")"
}

echo
echo "== the switch off: --text $absent, this build (new) beside $old_cli (old), median ms"
printf '%-44s %-9s %8s %8s %8s\n' search cpus new old new/old
for tree in /usr/lib /usr/include; do
    find "$tree" -type f -exec cat {} + > /dev/null 2>&1 || true
    for cpus in all 0,1; do
        if [ -n "$old_cli" ]; then
            taken "--text $tree" "$cpus" "$cli" --text "$absent" "$tree" -- "$old_cli" --text "$absent" "$tree"
        fi
    done
done
[ -n "$old_cli" ] || echo "(no older build given: nothing to compare)"

echo
echo "== the switch on: --documents --text $absent /usr/include against --text alone, this build, median ms"
printf '%-44s %-9s %8s %8s %8s\n' search cpus on off on/off
"$cli" --documents --text "$absent" /usr/include > /dev/null 2>&1 || true
for cpus in all 0,1; do
    taken "--documents --no-cache" "$cpus" "$cli" --documents --no-cache --text "$absent" /usr/include \
        -- "$cli" --text "$absent" /usr/include
    taken "--documents (cache warm)" "$cpus" "$cli" --documents --text "$absent" /usr/include \
        -- "$cli" --text "$absent" /usr/include
done
