#!/bin/sh
# The node build records the whole show, with and without -g, byte for byte
# as the native program does: the raw record (frames and their inputs) and
# the WAV. Usage: node_records_native.sh NATIVE NODE WORKDIR
set -e
native=$1 node=$2 dir=$3
mkdir -p "$dir"
digests() {  # program, arguments...: the digests of its raw record and WAV
  program=$1
  shift
  "$program" --record "$dir/show.hvraw" --record "$dir/show.wav" "$@" 2>/dev/null
  sha256sum < "$dir/show.hvraw" | cut -d' ' -f1
  sha256sum < "$dir/show.wav" | cut -d' ' -f1
  rm -f "$dir/show.hvraw" "$dir/show.wav"
}
status=0
for arguments in "" "-g"; do
  expected=$(digests "$native" $arguments)
  actual=$(digests "$node" $arguments)
  if [ "$expected" != "$actual" ]; then
    echo "with '$arguments': native $(echo $expected) node $(echo $actual)"
    status=1
  else
    echo "with '$arguments': identical ($(echo $expected))"
  fi
done
exit $status
