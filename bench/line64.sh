#!/usr/bin/env bash
# A 64-fixture line: 64 simulated devices (each with its own serial number,
# powered on again after every board), one quillet-cli with 64 ports, until
# 64 boards are done. Counts the records in the station's SQLite file and,
# when a PostgreSQL server can be started here (package postgresql), on that
# server too; says how long the run took and whether any record failed.
#   bench/line64.sh [BUILD_DIR] [PORTS]   (default build-bench, 64)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
ports=${2:-64}
cli=$build/cli/quillet-cli
sim=$build/sim/quillet-devsim
scratch=$(mktemp -d /tmp/quillet-line64-XXXXXX)
source bench/sims.sh
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | tail -1)
as_pg=()
cleanup() {
    stop_sims
    if [[ -d $scratch/pg ]]; then
        "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$scratch/pg/data" -m fast -w stop >/dev/null 2>&1
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
export QUILLET_PORT_DIR=$scratch/ports XDG_DATA_HOME=$scratch/data
unset QUILLET_DB

"$sim" --make-image app "$scratch/app.cry" >/dev/null
start_sims L64_ "$ports" 500000

run() {  # run NAME DB...
    local name=$1; shift
    local start end status
    start=$(date +%s%N)
    "$cli" "${port_args[@]}" --file "$scratch/app.cry" --baud 921600 --repeat --count "$ports" \
        --timeout 120 "$@" >"$scratch/$name.out" 2>"$scratch/$name.err"
    status=$?
    end=$(date +%s%N)
    local finished errors
    finished=$(grep -c '^\[L64_[0-9]*\] Finished\.$' "$scratch/$name.out")
    errors=$(grep -ci 'cannot record\|locked\|busy' "$scratch/$name.err")
    echo "$name: exit status $status, $finished boards finished in $(( (end - start) / 1000000 )) ms," \
         "record errors on stderr: $errors"
}

run sqlite
got=$("$cli" --history --format json | wc -l)
slots=$("$cli" --history --format csv | tail -n +2 | cut -d, -f4 | sort -u | wc -l)
echo "sqlite: $got records in the station file (of $ports), from $slots ports"

if [[ -n $pg_bin ]]; then
    mkdir -p "$scratch/pg"
    user=$(id -un)
    if [[ $(id -u) -eq 0 ]]; then
        chmod 711 "$scratch"
        chown postgres "$scratch/pg"
        as_pg=(runuser -u postgres --)
        user=postgres
    fi
    if "${as_pg[@]}" "$pg_bin/initdb" -D "$scratch/pg/data" -A trust -U "$user" --no-sync \
            >/dev/null 2>&1 &&
        "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$scratch/pg/data" -l "$scratch/pg/log" -w \
            -o "-k $scratch/pg -c listen_addresses=''" start >/dev/null 2>&1; then
        url="postgresql:///postgres?host=$scratch/pg&user=$user"
        run postgresql --db "$url"
        got=$("$cli" --history --db "$url" --format json | wc -l)
        echo "postgresql: $got records on the server (of $ports)"
    else
        echo "postgresql: no server could be started"
    fi
fi
