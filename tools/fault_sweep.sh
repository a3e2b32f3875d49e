#!/usr/bin/env bash
# The fault sweep: runs the whole motion once for every gate or system call the object makes,
# with that one call failing, and prints one table row per run: N, the call, the outcome
# (complete, partial, none) and the line that explains an outcome short of complete.
# Fails when a run crashes, leaks, hangs, or falls short of complete without saying why.
#   tools/fault_sweep.sh QUADSIM WORKDIR [STATUS...]   (statuses default to -7)
set -uo pipefail
quadsim=$1
work=$2
shift 2
statuses=("$@")
[ ${#statuses[@]} -gt 0 ] || statuses=(-7)
mkdir -p "$work"
export ASAN_OPTIONS=detect_leaks=1:exitcode=99
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=98

calls=$("$quadsim" --count-calls --out "$work/count" | sed -n 's/^\([0-9]*\) gate and system calls of the object$/\1/p')
if [ -z "$calls" ]; then
  echo "sweep: quadsim --count-calls printed no count" >&2
  exit 1
fi

printf '%-5s %-6s %-36s %-9s %s\n' N STATUS CALL OUTCOME EXPLANATION
declare -A tally
bad=0
for status in "${statuses[@]}"; do
  for n in $(seq 1 "$calls"); do
    out="$work/run"
    rm -rf "$out"
    timeout 60 "$quadsim" --fail-call "$n:$status" --out "$out" >"$work/stdout" 2>"$work/stderr"
    rc=$?
    call=$(grep -o -m1 'fault plan: \(gate [0-9]* ([A-Za-z]*)\|system call [0-9]*/[0-9]*\)' \
             "$out/log.txt" 2>/dev/null | sed 's/^fault plan: //')
    vectors=$(sed -n 's/^\([0-9]*\) command vectors, .*/\1/p' "$work/stdout" | head -1)
    why=$(grep -m1 '^motion did not complete' "$work/stdout" || true)
    [ -n "$why" ] || why=$(grep -m1 '^quadsim:' "$work/stderr" || true)
    case $rc in
      0) outcome=complete; why="-" ;;
      1|3) if [ "${vectors:-0}" -gt 0 ]; then outcome=partial; else outcome=none; fi ;;
      124) outcome=HANG; bad=1 ;;
      *) outcome="CRASH($rc)"; why=$(grep -m1 -E 'ERROR|runtime error' "$work/stderr"); bad=1 ;;
    esac
    if [ "$outcome" != complete ] && [ -z "$why" ]; then
      outcome="$outcome,UNEXPLAINED"
      bad=1
    fi
    tally[$outcome]=$(( ${tally[$outcome]:-0} + 1 ))
    printf '%-5s %-6s %-36s %-9s %s\n' "$n" "$status" "${call:-(none)}" "$outcome" "$why"
  done
done
echo
echo "sweep: $calls calls x ${#statuses[@]} statuses:"
for key in "${!tally[@]}"; do
  printf '  %-22s %d\n' "$key" "${tally[$key]}"
done | sort
exit $bad
