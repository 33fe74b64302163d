#!/usr/bin/env bash
# Whole searches side by side: Kelvane's command-line front end, find and fd on the same tree, in one run.
# First the start-up cost: a search of an empty folder by kelvane-cli, by the window's program (kelvane --cli,
# which loads Qt) and by find. Then how soon the first row comes: `kelvane-cli --base TREE | head -1` against
# the whole walk to /dev/null (the rows are written as they are found, and the closed pipe ends the walk).
# Prints the wall time and peak memory of each (best of N runs, warm cache), the ratios to find, and
# Kelvane's bytes of memory per result, and the floor of a names walk on this machine (bench/walk_floor).
# Then the text search inside files: Kelvane with --text next to ripgrep and ugrep on TEXT_TREE, for a text
# found nowhere and for "GLIBC", with and without regard to letter case, on all cores and on two, as ratios to
# each and to the faster of them (run in turn, round after round). Last the window: its longest pause during a
# search and the time Stop takes (bench/window_latency).
#
#   bench/compare.sh [TREE] [RUNS] [TEXT_TREE]      (defaults: /usr, 3, /usr/lib)
#   SECTIONS=text bench/compare.sh ...              (only the text search; SECTIONS=names for the names only,
#                                                    SECTIONS=startup for the start-up cost only,
#                                                    SECTIONS=first for the first row only,
#                                                    SECTIONS=window for the window's pauses and Stop)
#   SECTIONS=deep DEPTH=100000 bench/compare.sh     (not run by default: a chain of DEPTH folders named "d", with
#                                                    a file at the bottom, made in /dev/shm when it is a memory
#                                                    file system; Kelvane by name and by text beside find and grep,
#                                                    then the same chain with a folder beside every level)
#   KELVANE=path/to/kelvane-cli bench/compare.sh    (another build; its folder holds the window's program)
set -euo pipefail

tree=${1:-/usr}
runs=${2:-3}
text_tree=${3:-/usr/lib}
sections=${SECTIONS:-startup first names text window}
here=$(cd "$(dirname "$0")/.." && pwd)
kelvane=${KELVANE:-$here/build/kelvane-cli}
window_program=$(dirname "$kelvane")/kelvane
walk_floor=$(dirname "$kelvane")/bench/walk_floor
fd=$(command -v fdfind || command -v fd || true)
rg=$(command -v rg || true)
ugrep=$(command -v ugrep || true)
gnutime=/usr/bin/time

[ -x "$kelvane" ] || { echo "build Kelvane first (make build): $kelvane not found" >&2; exit 1; }
ratio() { awk "BEGIN{ if ($2 > 0) printf \"%.2f\", $1 / $2; else print \"-\" }"; }
[ -x "$gnutime" ] || { echo "GNU time is needed: apt-get install time" >&2; exit 1; }

# best_of CMD...: runs the command $runs times; prints "seconds kilobytes" of the fastest run.
best_of() {
    local best_t="" best_m="" out
    for _ in $(seq "$runs"); do
        # The last line: GNU time writes "Command exited with non-zero status" first when grep finds nothing.
        out=$("$gnutime" -f '%e %M' -o /tmp/kelvane-bench-time.$$ "$@" >/dev/null 2>&1; tail -n 1 /tmp/kelvane-bench-time.$$)
        local t=${out% *} m=${out#* }
        if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; best_m=$m; fi
    done
    rm -f /tmp/kelvane-bench-time.$$
    echo "$best_t $best_m"
}


# per_run_ms N CMD...: runs the command N times in a row; prints the mean wall time of one run in milliseconds.
per_run_ms() {
    local n=$1; shift
    local start end
    start=$(date +%s%N)
    for _ in $(seq "$n"); do "$@" >/dev/null 2>&1 || true; done
    end=$(date +%s%N)
    awk -v a="$start" -v b="$end" -v n="$n" 'BEGIN{ printf "%.2f", (b - a) / 1e6 / n }'
}

# best_ms N CMD...: the best of $runs rounds of N runs each; for times below the resolution of time(1).
best_ms() {
    local n=$1; shift
    local best="" t
    for _ in $(seq "$runs"); do
        t=$(per_run_ms "$n" "$@")
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    done
    echo "$best"
}

if [[ " $sections " == *" startup "* ]]; then
empty=$(mktemp -d)
find_ms=$(best_ms 50 find "$empty" -iname '*' -printf '%s %T@ %A@ %C@ %p\n')
cli_ms=$(best_ms 50 "$kelvane" --cli --base "$empty" --masks '*')
printf '%-24s %10s %10s\n' 'empty folder' ms time/find
printf '%-24s %10s %10s\n' "$(basename "$kelvane")" "$cli_ms" "$(ratio "$cli_ms" "$find_ms")"
if [ -x "$window_program" ]; then
    window_ms=$(best_ms 50 "$window_program" --cli --base "$empty" --masks '*')
    printf '%-24s %10s %10s\n' 'kelvane --cli' "$window_ms" "$(ratio "$window_ms" "$find_ms")"
fi
printf '%-24s %10s %10s\n' find "$find_ms" 1.00
rmdir "$empty"
echo
fi

if [[ " $sections " == *" first "* ]]; then
find "$tree" >/dev/null 2>&1 || true
# The reader leaves after one line; the status of the pipe (141) is no failure here.
first_row() { "$kelvane" --base "$tree" | head -1 >/dev/null; }
whole_walk() { "$kelvane" --base "$tree" >/dev/null; }
first_ms=$(best_ms 10 first_row)
whole_ms=$(best_ms 1 whole_walk)
printf '%-34s %10s %10s\n' "first row of $tree" ms time/whole
printf '%-34s %10s %10s\n' "kelvane-cli | head -1" "$first_ms" "$(ratio "$first_ms" "$whole_ms")"
printf '%-34s %10s %10s\n' "kelvane-cli > /dev/null" "$whole_ms" 1.00
echo
fi

if [[ " $sections " == *" names "* ]]; then
# Warm the cache once.
find "$tree" >/dev/null 2>&1 || true

printf '%-8s %-8s %10s %10s %10s %10s %12s\n' mask tool seconds peak_KB time/find mem/find results
for mask in '*.h' '*'; do
    read -r k_t k_m < <(best_of "$kelvane" --cli --base "$tree" --masks "$mask")
    read -r f_t f_m < <(best_of find "$tree" -iname "$mask" -printf '%s %T@ %A@ %C@ %p\n')
    results=$("$kelvane" --cli --base "$tree" --masks "$mask" 2>/dev/null | tail -n +2 | wc -l || true)
    printf '%-8s %-8s %10s %10s %10s %10s %12s\n' "$mask" kelvane "$k_t" "$k_m" "$(ratio "$k_t" "$f_t")" "$(ratio "$k_m" "$f_m")" "$results"
    printf '%-8s %-8s %10s %10s %10s %10s\n' "$mask" find "$f_t" "$f_m" 1.00 1.00
    best_peer=$f_t
    if [ -n "$fd" ]; then
        # A metadata test makes fd read every entry's status, as Kelvane and find -printf do.
        if [ "$mask" = '*' ]; then
            read -r d_t d_m < <(best_of "$fd" -u --changed-before 2100-01-01 . "$tree")
        else
            read -r d_t d_m < <(best_of "$fd" -u --changed-before 2100-01-01 -i -g "$mask" "$tree")
        fi
        printf '%-8s %-8s %10s %10s %10s %10s\n' "$mask" fd "$d_t" "$d_m" "$(ratio "$d_t" "$f_t")" "$(ratio "$d_m" "$f_m")"
        if awk "BEGIN{exit !($d_t < $best_peer)}"; then best_peer=$d_t; fi
    fi
    printf '%-8s kelvane / faster of find and fd: %s\n' "$mask" "$(ratio "$k_t" "$best_peer")"
    if [ "$mask" = '*' ] && [ -x "$walk_floor" ]; then
        # What any walk giving sizes and times must cost here, on every core: reading the statuses alone, and
        # the same with a line per entry in the walk's order (bench/walk_floor.cpp).
        cores=$(nproc)
        read -r s_t _ < <(best_of "$walk_floor" statuses "$cores" "$tree")
        read -r o_t _ < <(best_of "$walk_floor" rows "$cores" "$tree")
        printf '%-8s floor on %s threads: statuses only %s s (%s of the faster peer), ordered rows %s s (%s)\n' \
            "$mask" "$cores" "$s_t" "$(ratio "$s_t" "$best_peer")" "$o_t" "$(ratio "$o_t" "$best_peer")"
    fi
    if [ "$mask" = '*' ]; then
        all_m=$k_m
        all_n=$results
    fi
done

# Memory per result: the '*' search less a search that finds nothing, over the number of results. Written as they
# come, the rows are let go once written; sorted (two clicks on the number: the order found), every record is kept,
# as the window keeps them.
read -r _ none_m < <(best_of "$kelvane" --cli --base "$tree" --masks 'kelvane-no-such-name.none')
read -r _ kept_m < <(best_of "$kelvane" --cli --base "$tree" --masks '*' --sort 0,0)
awk -v a="$all_m" -v b="$none_m" -v n="$all_n" \
    'BEGIN{ if (n > 0) printf "bytes per result, written as they come: %.1f  ((%d KB - %d KB) * 1024 / %d results)\n", (a - b) * 1024 / n, a, b, n }'
awk -v a="$kept_m" -v b="$none_m" -v n="$all_n" \
    'BEGIN{ if (n > 0) printf "bytes per result, all kept: %.1f  ((%d KB - %d KB) * 1024 / %d results)\n", (a - b) * 1024 / n, a, b, n }'
fi

if [[ " $sections " == *" text "* ]]; then

# Text inside files: Kelvane with --text next to ripgrep and ugrep on TEXT_TREE, for a text found nowhere and for
# a text found in many files (TEXTS), with and without regard to letter case, on all cores and pinned to two
# processors (taskset -c 0,1). ripgrep and ugrep stop reading a file at its first hit (-m1) and list its name (-l),
# as Kelvane does; -uuu makes ripgrep search hidden, ignored and binary files too, and -S makes ugrep follow links
# to files as Kelvane does (ripgrep skips them). The three run in turn, round after round, so that all of them meet
# the same load and the same caches; each keeps its best round. GREP=1 adds grep, which takes one processor.
texts=${TEXTS:-kelvane-absent-text-4711 GLIBC}
find "$text_tree" -type f -exec cat {} + >/dev/null 2>&1 || true
# wall SECONDS of one run of the command (its output thrown away, its exit status ignored).
wall() {
    "$gnutime" -f '%e' -o /tmp/kelvane-bench-time.$$ "$@" >/dev/null 2>&1 || true
    tail -n 1 /tmp/kelvane-bench-time.$$
}
min() { awk "BEGIN{ a = \"$1\"; b = \"$2\"; if (a == \"\" || b + 0 < a + 0) print b; else print a }"; }
echo
printf '%-32s %-6s %9s %9s %9s %9s %8s %8s %8s\n' text cpus kelvane rg ugrep grep k/rg k/ugrep k/faster
for text in $texts; do
    for fold in -i ''; do
        if [ -n "$fold" ]; then sens=(); else sens=(--case-sensitive); fi
        for cpus in all 2; do
            if [ "$cpus" = 2 ]; then pin=(taskset -c 0,1); else pin=(); fi
            k_t="" r_t="" u_t="" g_t=""
            for _ in $(seq "$runs"); do
                k_t=$(min "$k_t" "$(wall "${pin[@]}" "$kelvane" --cli --base "$text_tree" --masks '*' --text "$text" "${sens[@]}")")
                [ -n "$rg" ] && r_t=$(min "$r_t" "$(wall "${pin[@]}" "$rg" -uuu -l -F -m1 $fold -- "$text" "$text_tree")")
                # Through a pipe: ugrep stops at its first hit when it writes to /dev/null.
                [ -n "$ugrep" ] && u_t=$(min "$u_t" "$(wall "${pin[@]}" sh -c '"$0" "$@" | cat' "$ugrep" -r -S -l -F -m1 $fold -- "$text" "$text_tree")")
                [ -n "${GREP:-}" ] && g_t=$(min "$g_t" "$(wall "${pin[@]}" grep -r -l -F -m1 $fold -- "$text" "$text_tree")")
            done
            faster=$r_t
            if [ -z "$faster" ] || { [ -n "$u_t" ] && awk "BEGIN{exit !($u_t < $faster)}"; }; then faster=$u_t; fi
            printf '%-32s %-6s %9s %9s %9s %9s %8s %8s %8s\n' "$text ${fold:-(case)}" "$cpus" "$k_t" "${r_t:--}" \
                "${u_t:--}" "${g_t:--}" "$(ratio "$k_t" "${r_t:-0}")" "$(ratio "$k_t" "${u_t:-0}")" \
                "$(ratio "$k_t" "${faster:-0}")"
        done
    done
done
rm -f /tmp/kelvane-bench-time.$$
# What each lists: Kelvane lists links to files as well, which ripgrep skips.
for text in $texts; do
    k_n=$("$kelvane" --cli --base "$text_tree" --masks '*' --text "$text" 2>/dev/null | tail -n +2 | wc -l || true)
    u_n=$("$ugrep" -r -S -l -F -m1 -i -- "$text" "$text_tree" 2>/dev/null | wc -l || true)
    r_n=$("$rg" -uuu -l -F -m1 -i -- "$text" "$text_tree" 2>/dev/null | wc -l || true)
    echo "files holding $text (any case): kelvane $k_n, ugrep $u_n, rg $r_n"
done
fi

# A chain of folders far deeper than a path can be long, and a comb (a folder beside every level of the chain, which
# the walk enters on its way back up). Not among the default sections: making and removing the folders takes longer
# than walking them.
if [[ " $sections " == *" deep "* ]]; then
depth=${DEPTH:-100000}
place=${TMPDIR:-/tmp}
[ "$(stat -f -c %T /dev/shm 2>/dev/null || true)" = tmpfs ] && [ -w /dev/shm ] && place=/dev/shm
deep=$(mktemp -d "$place/kelvane-deep-XXXXXX")
trap 'rm -rf "$deep"' EXIT
python3 - "$deep" "$depth" <<'MAKE'
import os, sys
root, depth = sys.argv[1], int(sys.argv[2])
for name, beside in (("chain", False), ("comb", True)):
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    os.mkdir(name, dir_fd=fd)
    for level in range(depth + 1):
        below = os.open(name if level == 0 else "d", os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
        os.close(fd)
        fd = below
        if level < depth:
            os.mkdir("d", dir_fd=fd)
            if beside:
                os.mkdir("e", dir_fd=fd)
    leaf = os.open("leaf.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
    os.write(leaf, b"the word: needle\n")
    os.close(leaf)
    os.close(fd)
MAKE
echo
printf '%-34s %-8s %10s %10s %10s\n' "$depth levels" tool seconds "max KB" time/peer
for shape in chain comb; do
    base="$deep/$shape"
    read -r f_t f_m < <(best_of find "$base" -name leaf.txt)
    printf '%-34s %-8s %10s %10s %10s\n' "$shape, names" find "$f_t" "$f_m" 1.00
    for workers in 0 4; do
        read -r k_t k_m < <(best_of "$kelvane" --quiet --workers "$workers" --base "$base" --masks leaf.txt)
        printf '%-34s %-8s %10s %10s %10s\n' "$shape, names, --workers $workers" kelvane "$k_t" "$k_m" \
            "$(ratio "$k_t" "$f_t")"
    done
    read -r g_t g_m < <(best_of grep -rl needle "$base")
    printf '%-34s %-8s %10s %10s %10s\n' "$shape, text" grep "$g_t" "$g_m" 1.00
    for workers in 0 4; do
        read -r k_t k_m < <(best_of "$kelvane" --quiet --workers "$workers" --base "$base" --text needle)
        printf '%-34s %-8s %10s %10s %10s\n' "$shape, text, --workers $workers" kelvane "$k_t" "$k_m" \
            "$(ratio "$k_t" "$g_t")"
    done
done
fi

# The window: the longest pause of its event loop during a whole search and how long Stop takes, under Xvfb when
# there is no display (the window's own program must be built: bench/window_latency).
if [[ " $sections " == *" window "* ]]; then
latency=$(dirname "$kelvane")/bench/window_latency
if [ -x "$latency" ]; then
    run_window() {
        if [ -n "${DISPLAY:-}" ]; then "$latency" "$@"; else xvfb-run -a "$latency" "$@"; fi
    }
    echo
    echo "window, names '*' under $tree:"
    run_window --runs "$runs" --stop-after 300 "$tree" '*' 2>/dev/null | tail -n 1
    echo "window, text absent under $text_tree:"
    run_window --runs 1 --stop-after 1000 --text kelvane-absent-text-4711 "$text_tree" '*' 2>/dev/null | tail -n 1
else
    echo "bench/window_latency not built: the window section is skipped" >&2
fi
fi
