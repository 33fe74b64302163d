# Sourced by the scripts that time Kelvane beside a peer on one tree (query_compare.sh, regex_compare.sh): the lists
# of files the two find, compared, and the timing loop. Each side is a shell function that runs its program with
# the command prefix it is given (nothing, or taskset) and writes the files it finds to standard output.

# The wall time of a command in milliseconds; its failure does not count (rg exits with 2 on a broken link).
ms_of() {
    local start end
    start=$(date +%s%N)
    "$@" || true
    end=$(date +%s%N)
    awk -v a="$start" -v b="$end" 'BEGIN{ printf "%.1f", (b - a) / 1e6 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk "BEGIN{ if ($2 > 0) printf \"%.2f\", $1 / $2; else print \"-\" }"; }

# A side's output goes through a pipe: a peer writing to /dev/null may stop early.
quietly() { "$@" | cat >/dev/null; }

# same_files NAME_A SIDE_A NAME_B SIDE_B: how many files each side lists, and whether they are the same (a few of
# those that differ, and how many, when they are not), both lists sorted and compared as paths.
same_files() {
    local a_list b_list
    a_list=$(mktemp) b_list=$(mktemp)
    "$2" | sort >"$a_list" || true
    "$4" | sort >"$b_list" || true
    echo "files: $1 $(wc -l <"$a_list"), $3 $(wc -l <"$b_list")"
    if cmp -s "$a_list" "$b_list"; then
        echo "the same files"
    else
        echo "only $1 ($(comm -23 "$a_list" "$b_list" | wc -l)):"; comm -23 "$a_list" "$b_list" | head -5 || true
        echo "only $3 ($(comm -13 "$a_list" "$b_list" | wc -l)):"; comm -13 "$a_list" "$b_list" | head -5 || true
    fi
    rm -f "$a_list" "$b_list"
}

# time_in_turns ROUNDS NAME_A SIDE_A NAME_B SIDE_B: the two sides in turns (A, B, A, ...) so that both see the same
# state of the machine, warm, on all cores and on two (taskset -c 0,1); prints the median wall time of each and the
# ratio A / B.
time_in_turns() {
    local rounds=$1 a_name=$2 a_side=$3 b_name=$4 b_side=$5 cpus a b
    local -a prefix a_times b_times
    printf '%-14s %12s %12s %10s\n' cpus "${a_name}_ms" "${b_name}_ms" ratio
    for cpus in all 0,1; do
        prefix=()
        [ "$cpus" = all ] || prefix=(taskset -c "$cpus")
        quietly "$a_side" "${prefix[@]}" || true; quietly "$b_side" "${prefix[@]}" || true # warm
        a_times=() b_times=()
        for _ in $(seq "$rounds"); do
            a_times+=("$(ms_of quietly "$a_side" "${prefix[@]}")")
            b_times+=("$(ms_of quietly "$b_side" "${prefix[@]}")")
        done
        a=$(printf '%s\n' "${a_times[@]}" | median)
        b=$(printf '%s\n' "${b_times[@]}" | median)
        printf '%-14s %12s %12s %10s\n' "$cpus" "$a" "$b" "$(ratio "$a" "$b")"
    done
}
