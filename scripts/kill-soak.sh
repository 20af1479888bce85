#!/usr/bin/env bash
# The station under SIGKILL: quillet-cli on SIMS simulated fixtures (each
# power-on a new board with a serial number of its own; a simulator tells a
# board once it accepted its restart after the whole image), killed at a
# random moment, started again, KILLS times; then one run that ends by itself.
# Then what the simulators confirmed is compared with the station's records
# and the --report file:
#   missing   a confirmed board with no record finished or interrupted
#   invented  a finished record of a board no simulator confirmed
#   twice     a board with two finished records
#   unsaid    an interrupted record no start said
#   report    a record of the runs not in the --report file after the last start
# Exits non-zero when any of them is not 0. Not part of `make test`: it takes
# minutes.
#   scripts/kill-soak.sh [BUILD_DIR]           (default build)
#   KILLS (110), SIMS (6), KILL_MAX_MS (4000): each run killed 100..KILL_MAX_MS
#   ms after its start; SOAK_KEEP=1 keeps the scratch folder (said at the end)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
kills=${KILLS:-110}
sims=${SIMS:-6}
kill_max_ms=${KILL_MAX_MS:-4000}
cli=$build/cli/quillet-cli
sim=$build/sim/quillet-devsim
for program in "$cli" "$sim"; do
    [[ -x $program ]] || { echo "kill-soak: not built: $program" >&2; exit 2; }
done
scratch=$(mktemp -d /tmp/quillet-kill-soak-XXXXXX)
sim_pids=()
cli_pid=
cleanup() {
    [[ -n $cli_pid ]] && kill -KILL "$cli_pid" 2>/dev/null
    for p in "${sim_pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    if [[ ${SOAK_KEEP:-0} = 1 ]]; then echo "kill-soak: kept $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
export QUILLET_PORT_DIR=$scratch/ports XDG_DATA_HOME=$scratch/data
unset QUILLET_DB

"$sim" --make-image app "$scratch/app.cry" --size 16384 >/dev/null || exit 2
ports=()
for ((n = 1; n <= sims; n++)); do
    "$sim" --image "$scratch/app.cry" --publish "KS_$n" --repeat --serial-step \
        --serial $((n * 1000000)) --baud 921600 --power-on-delay 200 --idle-reset 1500 \
        >"$scratch/sim$n.out" 2>"$scratch/sim$n.err" &
    sim_pids+=($!)
    ports+=(--port "KS_$n")
done
for ((n = 1; n <= sims; n++)); do
    for ((i = 0; i < 100; i++)); do [[ -e $QUILLET_PORT_DIR/KS_$n ]] && break; sleep 0.1; done
done

args=("${ports[@]}" --file "$scratch/app.cry" --baud 921600 --repeat --timeout 60
      --report "$scratch/report.jsonl")
started=$(date +%s)
killed=0 ended_alone=0
for ((k = 1; k <= kills; k++)); do
    "$cli" "${args[@]}" >>"$scratch/cli.out" 2>>"$scratch/cli.err" &
    cli_pid=$!
    ms=$((100 + RANDOM % (kill_max_ms - 100)))
    sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
    if kill -KILL "$cli_pid" 2>/dev/null; then killed=$((killed + 1)); else ended_alone=$((ended_alone + 1)); fi
    wait "$cli_pid" 2>/dev/null
    cli_pid=
    echo "--- killed after $ms ms" >>"$scratch/cli.err"
done
# The last start: it says what the last kill left and completes the report.
"$cli" "${args[@]}" --count "$sims" >>"$scratch/cli.out" 2>>"$scratch/cli.err"
last_status=$?
took=$(($(date +%s) - started))
for p in "${sim_pids[@]}"; do kill "$p" 2>/dev/null; done  # they tell their last boards
for p in "${sim_pids[@]}"; do wait "$p" 2>/dev/null; done
sim_pids=()
"$cli" --history --format json >"$scratch/history.json" 2>"$scratch/history.err" || {
    echo "kill-soak: --history failed: $(cat "$scratch/history.err")" >&2
    exit 1
}

/usr/bin/python3 - "$scratch" "$sims" "$killed" "$ended_alone" "$last_status" "$took" <<'EOF'
import json, re, sys
scratch, sims, killed, alone, last_status, took = sys.argv[1:]
confirmed, different = set(), 0
for n in range(1, int(sims) + 1):
    for line in open(f"{scratch}/sim{n}.out"):
        m = re.match(r"upload \d+: .*, (equal to the image|DIFFERENT from the image), serial (\d+)$", line)
        if m:
            if m.group(1) == "equal to the image":
                confirmed.add(int(m.group(2)))
            else:
                different += 1
text = open(f"{scratch}/history.json").read().strip()
records = json.loads(text) if text.startswith("[") else [json.loads(l) for l in text.splitlines() if l]
by_serial = {}
for r in records:
    by_serial.setdefault(r.get("serial"), []).append(r)
results = {}
for r in records:
    results[r["result"]] = results.get(r["result"], 0) + 1
finished = {s for s, rs in by_serial.items() if any(r["result"] == "finished" for r in rs)}
kept = {s for s, rs in by_serial.items() if any(r["result"] in ("finished", "interrupted") for r in rs)}
missing = sorted(confirmed - kept)
invented = sorted(s for s in finished if s not in confirmed)
twice = sorted(s for s, rs in by_serial.items() if sum(r["result"] == "finished" for r in rs) > 1)
confirmed_interrupted = sorted(s for s in confirmed if s not in finished and s in kept)
report = [json.loads(l) for l in open(f"{scratch}/report.jsonl") if l.strip()]
in_report = {(l["port"], l["start"]) for l in report}
in_store = {(r["port"], r["start"]) for r in records}
not_reported = [r for r in records if (r["port"], r["start"]) not in in_report]
report_only = len([l for l in report if (l["port"], l["start"]) not in in_store])
err = open(f"{scratch}/cli.err", errors="replace").read()
said = len(re.findall(r"was under way when the program \(process \d+\) stopped without ending", err))
added = sum(int(m) for m in re.findall(r"(\d+) boards? of a run that stopped without ending added to", err))
unsaid = results.get("interrupted", 0) - said
print(f"kill-soak: {killed} runs killed at random moments ({alone} ended before their kill), "
      f"then one that ended (status {last_status}); {took} s")
print(f"kill-soak: {len(confirmed)} boards confirmed by {sims} simulators"
      + (f", {different} DIFFERENT from the image" if different else ""))
print("kill-soak: records: " + ", ".join(f"{n} {k}" for k, n in sorted(results.items())))
print(f"kill-soak: confirmed boards recorded finished {len(confirmed & finished)}, "
      f"interrupted {len(confirmed_interrupted)}")
print(f"kill-soak: missing {len(missing)}, invented {len(invented)}, finished twice {len(twice)}, "
      f"interrupted not said {unsaid}")
print(f"kill-soak: --report: {len(report)} lines for {len(records)} records, {added} added from the "
      f"records at a start, records not in it {len(not_reported)}, lines of no record {report_only}")
for name, items in (("missing", missing), ("invented", invented), ("twice", twice)):
    if items:
        print(f"kill-soak: {name}: serial " + ", ".join(map(str, items[:20])))
for r in not_reported[:10]:
    print(f"kill-soak: not in the report: {r['port']} {r['start']} {r['result']} serial {r.get('serial')}")
bad = missing or invented or twice or unsaid or not_reported or report_only or different
sys.exit(1 if bad or last_status != "0" else 0)
EOF
