#!/usr/bin/env bash
# The reliability gate: formatting and clang-tidy over our own code, a bounded
# libFuzzer run of the sweep engine, the test suite under AddressSanitizer +
# UndefinedBehaviorSanitizer, and the threaded tests under ThreadSanitizer.
# Any finding fails the run.
#
# usage: reliability.sh [ENV_DIR]
#   ENV_DIR is the running rig's (scripts/test.sh passes it, its env already
#   exported). Without it the rig is started here and stopped at the end.
#
# Settings (environment):
#   TARNWELL_TEST_BUILD_DIR   the main Debug build, for compile_commands.json (build/test)
#   TARNWELL_REL_BUILD_PREFIX prefix of this gate's build folders (build/rel-)
#   TARNWELL_REL_STEPS        the steps to run, in order (format tidy fuzz asan tsan)
#   TARNWELL_FUZZ_SECONDS     length of the fuzzing run (60)
#   TARNWELL_JOBS             parallel jobs (nproc)
#   TARNWELL_REL_PHASE        "prepare" only runs clang-tidy and makes the
#                             builds, without the rig (scripts/test.sh runs it
#                             beside the main tests, whose rig leaves cores
#                             idle); "prepared" is the full run after it, which
#                             reports clang-tidy's outcome and the builds'
#                             warnings from the prepare phase
#   TARNWELL_REL_KEEP_BUILDS  1 keeps the sanitizer and fuzzing builds of
#                             passed steps (they are removed by default)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
say() { printf '[reliability] %s\n' "$*"; }
die() { printf '[reliability] FAILED: %s\n' "$*" >&2; exit 1; }

jobs=${TARNWELL_JOBS:-$(nproc)}
main_build=${TARNWELL_TEST_BUILD_DIR:-$top/build/test}
prefix=${TARNWELL_REL_BUILD_PREFIX:-$top/build/rel-}
steps=${TARNWELL_REL_STEPS:-format tidy fuzz asan tsan}
fuzz_seconds=${TARNWELL_FUZZ_SECONDS:-60}
phase=${TARNWELL_REL_PHASE:-all}
case $phase in all | prepare | prepared) ;; *) die "unknown TARNWELL_REL_PHASE '$phase'" ;; esac
tidy_outcome="$main_build/clang-tidy.prepared"
supp="$top/scripts/sanitizers"

# Our own C++ code; build folders live elsewhere.
own_dirs=(app ui device engine export cli tests bench)

if [ "$phase" = prepare ]; then
    : # clang-tidy and the builds need no rig
elif [ -n "${1:-}" ]; then
    # shellcheck disable=SC1091
    [ -f "$1/env" ] && . "$1/env"
else
    # shellcheck source=scripts/rig/session.sh
    . scripts/rig/session.sh
    start_rig
fi

#==============================================================================
step_format() {
    say "clang-format: checking our C++ files"
    local files=() bad=() f
    while IFS= read -r -d '' f; do
        files+=("$f")
    done < <(find "${own_dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
    [ ${#files[@]} -gt 0 ] || die "no C++ files found"

    for f in "${files[@]}"; do
        clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
    done
    if [ ${#bad[@]} -gt 0 ]; then
        printf '  not formatted: %s\n' "${bad[@]}" >&2
        die "${#bad[@]} file(s) need clang-format -i"
    fi
    say "${#files[@]} files formatted"
}

step_tidy() {
    if [ "$phase" = prepared ] && [ -f "$tidy_outcome.rc" ]; then
        say "clang-tidy: the outcome of its run beside the main tests"
        cat "$tidy_outcome.out" >&2
        return "$(cat "$tidy_outcome.rc")"
    fi
    local db="$main_build/compile_commands.json"
    [ -f "$db" ] || die "no $db: build the main tree first (scripts/test.sh does)"
    say "clang-tidy: our .cpp files in $db"
    local pattern
    pattern="^$(printf '%s' "$top" | sed 's/[][\.*^$+?(){}|]/\\&/g')/($(IFS='|'; echo "${own_dirs[*]}"))/"
    local log="$main_build/clang-tidy.log"
    # Debian names it run-clang-tidy; some releases only ship a versioned name.
    local runner
    runner=$(command -v run-clang-tidy || compgen -c run-clang-tidy- | sort -V | tail -n 1 || true)
    [ -n "$runner" ] || die "run-clang-tidy not found (clang-tidy package)"
    if ! "$runner" -p "$main_build" -quiet -j "$jobs" "$pattern" >"$log" 2>&1; then
        sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '(warning|error): ' | sort -u >&2 || tail -n 50 "$log" >&2
        die "clang-tidy findings (full log: $log)"
    fi
    local checked
    checked=$(grep -cE '^clang-tidy' "$log" || true)
    [ "$checked" -gt 0 ] || die "clang-tidy checked no file"
    say "clang-tidy clean over $checked files"
}

#==============================================================================
# configure_and_build DIR [CMAKE_ARGS...] [-- TARGETS...]: every target
# unless some are named.
configure_and_build() {
    local dir=$1 args=() targets=()
    shift
    while [ $# -gt 0 ]; do
        if [ "$1" = -- ]; then
            shift
            targets=(--target "$@")
            break
        fi
        args+=("$1")
        shift
    done
    mkdir -p "$(dirname "$dir")"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DTARNWELL_BUILD_BENCHMARKS=OFF \
        "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" "${args[@]}" >"$dir.configure.log" 2>&1 \
        || { tail -n 30 "$dir.configure.log" >&2; die "configure of $dir"; }
    cmake --build "$dir" -j "$jobs" "${targets[@]}" >"$dir.build.log" 2>&1 \
        || { grep -E 'error|Error' "$dir.build.log" | head -n 40 >&2; die "build of $dir"; }
    no_warnings_of_ours "$dir"
}

# Our code builds without warnings; these builds optimise, so gcc and clang
# see more of it than the Debug build does.
# After a prepare phase, the compiling was done there: its log counts, and is
# kept aside so that the build of the full run, with nothing left to do,
# does not hide it.
no_warnings_of_ours() {
    local dir=$1 logs=("$1.build.log") ours
    if [ "$phase" = prepare ]; then
        mv "$dir.build.log" "$dir.prepared.log"
        logs=("$dir.prepared.log")
    elif [ "$phase" = prepared ] && [ -f "$dir.prepared.log" ]; then
        logs+=("$dir.prepared.log")
    fi
    ours=$(cat "${logs[@]}" | grep -E "^$(printf '%s' "$top" | sed 's/[][\.*^$+?(){}|]/\\&/g')/.*warning:" | sort -u || true)
    [ -z "$ours" ] || { printf '%s\n' "$ours" >&2; die "compiler warnings in our code (${logs[*]})"; }
}

build_fuzz() {
    say "fuzzer: building with clang in ${prefix}fuzz"
    configure_and_build "${prefix}fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DTARNWELL_SANITIZE=address,undefined -DTARNWELL_BUILD_FUZZERS=ON -DTARNWELL_BUILD_APP=OFF -DTARNWELL_BUILD_TESTS=OFF \
        -- tarnwell_sweep_fuzzer tarnwell_sweep_layout_fuzzer tarnwell_reader_fuzzer
}

step_fuzz() {
    local dir="${prefix}fuzz"
    build_fuzz

    # The reader's seeds: a valid file of every format it reads, made afresh.
    local reader_seeds
    reader_seeds=$(mktemp -d)
    python3 tests/fuzz/make_reader_corpus.py "$reader_seeds" >"$dir.corpus.log" 2>&1 \
        || { cat "$dir.corpus.log" >&2; rm -rf "$reader_seeds"; die "making the reader's seed files"; }

    # The sweep engine's parameters, the deconvolver's reading of a sweep file,
    # and the reader of input files.
    # Each fuzzer is one process on one core: as many at once as there are
    # jobs, each reported whole and in order.
    local runs=("tarnwell_sweep_fuzzer tests/fuzz/corpus 256"
                "tarnwell_sweep_layout_fuzzer tests/fuzz/layout-corpus 32768"
                "tarnwell_reader_fuzzer $reader_seeds 8192")
    local i pids=() status=() failed=0
    for i in "${!runs[@]}"; do
        if [ "$i" -ge "$jobs" ]; then
            wait "${pids[i - jobs]}" && status[i - jobs]=0 || status[i - jobs]=1
        fi
        # shellcheck disable=SC2086 # the run's three words
        run_fuzzer "$dir" ${runs[$i]} >"$dir/run-$i.out" 2>&1 &
        pids[i]=$!
    done
    for i in "${!runs[@]}"; do
        if [ -z "${status[i]:-}" ]; then
            wait "${pids[i]}" && status[i]=0 || status[i]=1
        fi
        cat "$dir/run-$i.out"
        [ "${status[i]}" -eq 0 ] || failed=1
    done
    rm -rf "$reader_seeds"
    [ $failed -eq 0 ] || die "a fuzzer found a fault"
}

# run_fuzzer BUILD_DIR TARGET SEED_FOLDER MAX_LEN: every finding (a crash, a
# sanitizer report, a broken invariant, a hang, a leak) fails the step.
run_fuzzer() {
    local dir=$1 target=$2 seeds=$3 max_len=$4
    # A scratch copy, so that the seeds do not grow.
    local corpus artifacts log
    corpus=$(mktemp -d)
    artifacts="$dir/artifacts-$target"
    log="$dir/$target.log"
    mkdir -p "$artifacts"
    cp "$seeds"/* "$corpus/"
    say "fuzzer $target: running for ${fuzz_seconds} s from $(ls "$seeds" | wc -l) seeds"
    local rc=0
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$dir/tests/fuzz/$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
        -timeout=30 -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
        >"$log" 2>&1 || rc=$?
    rm -rf "$corpus"
    if [ $rc -ne 0 ]; then
        grep -E -A 30 'invariant broken|promise broken|ERROR|runtime error' "$log" | head -n 60 >&2 || tail -n 60 "$log" >&2
        die "the fuzzer $target found a fault (input saved in $artifacts, log $log)"
    fi
    grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' "$log" | sed 's/^/  /'
}

build_asan() {
    say "AddressSanitizer + UndefinedBehaviorSanitizer: building in ${prefix}asan"
    configure_and_build "${prefix}asan" -DTARNWELL_SANITIZE=address,undefined
}

build_tsan() {
    say "ThreadSanitizer: building in ${prefix}tsan"
    configure_and_build "${prefix}tsan" -DTARNWELL_SANITIZE=thread
}

step_asan() {
    local dir="${prefix}asan"
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    # The rig's ALSA device is a JACK client. JUCE frees ALSA's configuration
    # when its device closes, which unloads the JACK plugin and libjack with it;
    # what libjack still held through its own statics then looks leaked, with
    # no module left to name in a suppression. Kept loaded, it is reachable and
    # nothing is reported. The sanitizer runtime need not come first for that.
    local preload=()
    if [ -n "${JACK_DEFAULT_SERVER:-}" ]; then
        preload=(env "LD_PRELOAD=libjack.so.0${LD_PRELOAD:+ $LD_PRELOAD}"
                 "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0")
    fi
    build_asan
    say "AddressSanitizer + UndefinedBehaviorSanitizer: running the tests labelled ${TARNWELL_ASAN_LABELS:-core|ui|audio|system}"
    # Rerun after a timeout, as in scripts/test.sh: libjack's hang in a close.
    "${preload[@]}" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" --repeat after-timeout:2 \
        -L "${TARNWELL_ASAN_LABELS:-core|ui|audio|system}" \
        || die "tests under AddressSanitizer + UndefinedBehaviorSanitizer"
}

step_tsan() {
    local dir="${prefix}tsan"
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$supp/tsan.supp"
    build_tsan
    say "ThreadSanitizer: running the tests labelled threaded"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" --repeat after-timeout:2 -L threaded \
        || die "tests under ThreadSanitizer"
}

# The prepare phase: what needs no rig, so that it can run beside the tests.
# A build that fails here fails again, with its report, in the full run.
if [ "$phase" = prepare ]; then
    t_all=$SECONDS
    rm -f "$tidy_outcome.rc" "$tidy_outcome.out" "${prefix}"*.prepared.log
    for step in $steps; do
        t0=$SECONDS
        case $step in
            tidy)
                rc=0
                (
                    set -e
                    step_tidy
                ) >"$tidy_outcome.out" 2>&1 || rc=$?
                echo "$rc" >"$tidy_outcome.rc"
                ;;
            fuzz | asan | tsan)
                (
                    set -e
                    "build_$step"
                ) || true
                ;;
            format) ;;
            *) die "unknown step '$step'" ;;
        esac
        say "prepared $step in $((SECONDS - t0)) s"
    done
    say "prepared in $((SECONDS - t_all)) s"
    exit 0
fi

# Every step runs, so that one run shows every finding; each in a subshell of
# its own, where a failing command ends that step only.
t_all=$SECONDS
failed=()
for step in $steps; do
    case $step in
        format | tidy | fuzz | asan | tsan) ;;
        *) die "unknown step '$step'" ;;
    esac
    t0=$SECONDS
    set +e
    (
        set -e
        "step_$step"
    )
    rc=$?
    set -e
    if [ $rc -eq 0 ]; then
        say "$step passed in $((SECONDS - t0)) s"
        # A passed step's build is only disk (1 to 2 GB each); a failed one is
        # kept for its logs and artefacts.
        if [ "${TARNWELL_REL_KEEP_BUILDS:-0}" != "1" ] && [ -d "${prefix}$step" ]; then
            rm -rf "${prefix}$step"
        fi
    else
        say "$step FAILED in $((SECONDS - t0)) s"
        failed+=("$step")
    fi
done

[ ${#failed[@]} -eq 0 ] || die "${failed[*]} (after $((SECONDS - t_all)) s)"
say "all reliability checks passed in $((SECONDS - t_all)) s"
