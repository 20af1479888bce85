# Simulated devices for the benches of many ports, sourced by them. Needs
# $sim (the simulator), $scratch (the scratch folder, holding app.cry) and
# QUILLET_PORT_DIR; the caller's EXIT trap calls stop_sims.

sim_pids=()
port_args=()

# start_sims PREFIX N SERIAL_BASE [SIMULATOR OPTION...]: N devices published
# as PREFIX1 to PREFIXN, at 921600 baud with the image $scratch/app.cry, each
# powered on again after every board, with serial numbers SERIAL_BASE + 1 on;
# device n says what it did in $scratch/sim_n.out. Their --port arguments
# are in port_args. Returns once every port is published (or 20 s passed).
start_sims() {
    local prefix=$1 count=$2 base=$3 n t
    shift 3
    rm -rf "$QUILLET_PORT_DIR"
    port_args=()
    for ((n = 1; n <= count; n++)); do
        "$sim" --image "$scratch/app.cry" --publish "$prefix$n" --repeat --baud 921600 \
            --serial $((base + n)) --power-on-delay 300 "$@" >"$scratch/sim_$n.out" 2>&1 &
        sim_pids+=($!)
        port_args+=(--port "$prefix$n")
    done
    for ((n = 1; n <= count; n++)); do
        for ((t = 0; t < 200; t++)); do [[ -e $QUILLET_PORT_DIR/$prefix$n ]] && break; sleep 0.1; done
    done
}

# Stops every device started so far and waits for each to end.
stop_sims() {
    local p
    for p in "${sim_pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${sim_pids[@]}"; do wait "$p" 2>/dev/null; done
    sim_pids=()
}
