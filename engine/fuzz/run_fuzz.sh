#!/usr/bin/env bash
# Builds the codec fuzzer with clang (libFuzzer, ASan, UBSan) and runs it
# for a bounded time. Usage: run_fuzz.sh <work folder> [seconds]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$1
seconds=${2:-10}
cxx=${CXX:-clang++}
mkdir -p "$work/corpus"
sources=("$here/codec_fuzz.cpp" "$root/engine/src/standard_method_codec.cpp"
  "$root/engine/src/codec_value.cpp" "$root/common/text.cpp")
headers=("$root/engine/include/quorvel/engine/"*.h "$root/common/"*.h)
stale=0
[ -x "$work/codec_fuzz" ] || stale=1
for f in "${sources[@]}" "${headers[@]}"; do [ "$f" -nt "$work/codec_fuzz" ] && stale=1; done
# Compiling takes about 20 s; only when something changed.
[ $stale = 0 ] || "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" -I"$root/engine/include" \
  "${sources[@]}" -o "$work/codec_fuzz"
# Seeds: a few valid messages, so the run starts inside the format.
printf '\x08\x02\x01a\x03\x01\x00\x00\x00\x01b\x07\x02\x06\x02\xc5\x82\x04\xff\xff\xff\xff\xff\xff\xff\x7f' >"$work/corpus/map"
printf '\x0creadCapacity\x08\x01\x0eincludeStorage\x02' >"$work/corpus/call"
printf '\x01\x01E\x03bad\x05\x00\x00\x00\x00\x00\x00\xf0\x3f' >"$work/corpus/error"
exec "$work/codec_fuzz" -max_total_time="$seconds" -max_len=4096 -artifact_prefix="$work/" \
  "$work/corpus"
