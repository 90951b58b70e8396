#!/usr/bin/env bash
# Mutated requests against the real server (tools/request_mutations.py says
# which): prints the answers by status and reason, the rate, the server's
# resident memory before and after, and every problem found (a hidden request
# that ran, a valid request not answered exactly, an answer that is not one
# whole answer). Never fails on figures; exits 1 when a problem was found.
# QB_SERVER=path runs another build of the server.
#
#   bench/request_mutations.sh [count=20000] [seed=37]
set -euo pipefail
cd "$(dirname "$0")/.."

count=${1:-20000}
seed=${2:-37}

source bench/common.sh
bench_build
bench_home
bench_start "${QB_SERVER:-build-bench/quillbox-server}" --catalogue-url http://127.0.0.1:9
server_pid=${bench_pids[-1]}
wait_port "$port"
curl -fsS "http://127.0.0.1:$port/dbAccess/DB_URL" >/dev/null
python3 tools/request_mutations.py --port "$port" --database "$data/qkprint.db" \
  --count "$count" --seed "$seed" --pid "$server_pid"
