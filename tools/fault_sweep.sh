#!/usr/bin/env bash
# The fault sweep: runs the whole motion once for every gate or system call the object makes,
# with that one call failing, and prints one table row per run: N, the call, the outcome
# (complete, partial, none) and the line that explains an outcome short of complete.
# Fails when a run crashes, leaks, hangs, or falls short of complete without saying why.
#   tools/fault_sweep.sh QUADSIM WORKDIR [STATUS...]   (statuses default to -7)
# SWEEP_JOBS runs go at once (default: one per processor); the table stays in N order.
set -uo pipefail
quadsim=$1
work=$2
shift 2
statuses=("$@")
[ ${#statuses[@]} -gt 0 ] || statuses=(-7)
jobs=${SWEEP_JOBS:-$(nproc)}
mkdir -p "$work"
export ASAN_OPTIONS=detect_leaks=1:exitcode=99
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=98

calls=$("$quadsim" --count-calls --out "$work/count" | sed -n 's/^\([0-9]*\) gate and system calls of the object$/\1/p')
if [ -z "$calls" ]; then
  echo "sweep: quadsim --count-calls printed no count" >&2
  exit 1
fi

# One run, N failing with STATUS, in runs/STATUS.N; leaves its row in rows/STATUS.N as
# tab-separated N, status, call, outcome, explanation.
run_one() {
  local status=$1 n=$2
  local dir="$work/runs/$status.$n"
  rm -rf "$dir"
  mkdir -p "$dir"
  timeout 60 "$quadsim" --fail-call "$n:$status" --out "$dir/out" >"$dir/stdout" 2>"$dir/stderr"
  local rc=$?
  local call vectors why outcome
  call=$(grep -o -m1 'fault plan: \(gate [0-9]* ([A-Za-z]*)\|system call [0-9]*/[0-9]*\)' \
           "$dir/out/log.txt" 2>/dev/null | sed 's/^fault plan: //')
  vectors=$(sed -n 's/^\([0-9]*\) command vectors, .*/\1/p' "$dir/stdout" | head -1)
  why=$(grep -m1 '^motion did not complete' "$dir/stdout" || true)
  [ -n "$why" ] || why=$(grep -m1 '^quadsim:' "$dir/stderr" || true)
  case $rc in
    0) outcome=complete; why="-" ;;
    1|3) if [ "${vectors:-0}" -gt 0 ]; then outcome=partial; else outcome=none; fi ;;
    124) outcome=HANG ;;
    *) outcome="CRASH($rc)"; why=$(grep -m1 -E 'ERROR|runtime error' "$dir/stderr") ;;
  esac
  if [ "$outcome" != complete ] && [ -z "$why" ]; then
    outcome="$outcome,UNEXPLAINED"
  fi
  printf '%s\t%s\t%s\t%s\t%s\n' "$n" "$status" "${call:-(none)}" "$outcome" "$why" \
    >"$work/rows/$status.$n"
  # A complete run leaves nothing; one short of complete its log and output, which its explanation
  # may point at; a crash, hang or silence everything.
  case $outcome in
    complete) rm -rf "$dir" ;;
    partial|none) find "$dir/out" -mindepth 1 -not -name log.txt -delete 2>/dev/null ;;
  esac
}
export -f run_one
export quadsim work

rm -rf "$work/rows" "$work/runs"
mkdir -p "$work/rows"
for status in "${statuses[@]}"; do
  seq 1 "$calls" | sed "s/^/$status /"
done | xargs -P "$jobs" -n 2 bash -c 'run_one "$@"' _

printf '%-5s %-6s %-36s %-9s %s\n' N STATUS CALL OUTCOME EXPLANATION
declare -A tally
bad=0
for status in "${statuses[@]}"; do
  for n in $(seq 1 "$calls"); do
    row="$work/rows/$status.$n"
    if [ ! -f "$row" ]; then
      printf '%-5s %-6s %-36s %-9s %s\n' "$n" "$status" "(none)" "LOST" "the run left no row"
      tally[LOST]=$(( ${tally[LOST]:-0} + 1 ))
      bad=1
      continue
    fi
    IFS=$'\t' read -r _ _ call outcome why <"$row"
    case $outcome in complete|partial|none) ;; *) bad=1 ;; esac
    tally[$outcome]=$(( ${tally[$outcome]:-0} + 1 ))
    printf '%-5s %-6s %-36s %-9s %s\n' "$n" "$status" "$call" "$outcome" "$why"
  done
done
echo
echo "sweep: $calls calls x ${#statuses[@]} statuses:"
for key in "${!tally[@]}"; do
  printf '  %-22s %d\n' "$key" "${tally[$key]}"
done | sort
exit $bad
