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

# time_in_turns ROUNDS NAME_A SIDE_A NAME_B SIDE_B [NAME SIDE ...]: the sides in turns (A, B, ..., A, B, ...) so that
# all see the same state of the machine, warm, on all cores and on two (taskset -c 0,1); prints the median wall time
# of each and the ratio of A to each other side.
time_in_turns() {
    local rounds=$1 cpus k
    shift
    local -a names sides prefix header
    while [ $# -ge 2 ]; do
        names+=("$1")
        sides+=("$2")
        shift 2
    done
    local count=${#names[@]}
    header=(cpus)
    for ((k = 0; k < count; k++)); do header+=("${names[k]}_ms"); done
    for ((k = 1; k < count; k++)); do header+=("${names[0]}/${names[k]}"); done
    printf '%-8s' "${header[0]}"; printf ' %16s' "${header[@]:1}"; printf '\n'
    for cpus in all 0,1; do
        prefix=()
        [ "$cpus" = all ] || prefix=(taskset -c "$cpus")
        for ((k = 0; k < count; k++)); do quietly "${sides[k]}" "${prefix[@]}" || true; done # warm
        local -a times medians
        times=() medians=()
        for _ in $(seq "$rounds"); do
            for ((k = 0; k < count; k++)); do times[k]+="$(ms_of quietly "${sides[k]}" "${prefix[@]}") "; done
        done
        for ((k = 0; k < count; k++)); do medians[k]=$(printf '%s\n' ${times[k]} | median); done
        printf '%-8s' "$cpus"
        for ((k = 0; k < count; k++)); do printf ' %16s' "${medians[k]}"; done
        for ((k = 1; k < count; k++)); do printf ' %16s' "$(ratio "${medians[0]}" "${medians[k]}")"; done
        printf '\n'
    done
}
