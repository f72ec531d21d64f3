#!/usr/bin/env bash
# libFuzzer runs of the decode64 and DER reader targets, bounded in time.
#   agent/fuzz/run.sh [SECONDS per target, default 60]
# The native test build also runs both targets for a fixed number of inputs
# under ASan/UBSan through fuzz_driver.cpp (CTest entries agent_fuzz_decode64 and agent_fuzz_der).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
out=$root/build/fuzz
mkdir -p "$out"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$root")
clang++ "${flags[@]}" "$here/fuzz_decode64.cpp" "$root/common/base64.cpp" -o "$out/fuzz_decode64"
clang++ "${flags[@]}" "$here/fuzz_der.cpp" "$root/agent/telemetry_crypto.cpp" \
  "$root/common/base64.cpp" "$root/common/json.cpp" "$root/common/text.cpp" \
  -lgcrypt -o "$out/fuzz_der"
for t in decode64 der; do
  corpus=$out/corpus_$t
  mkdir -p "$corpus"
  cp -n "$here/corpus_$t"/* "$corpus/" 2>/dev/null || true
  "$out/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 |
    grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|Done' || true
done
