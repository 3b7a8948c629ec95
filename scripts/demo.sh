#!/usr/bin/env bash
# Starts the module on a generated demo installation in ./demo.
# Builds first; generates ./demo with build/mzdemo when it is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake -S "$root" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2

if [ ! -x build/mzdemo ] || [ ! -x build/mzktl ]; then
  echo "demo: the engine and xbtool are built (build/xbtool);"
  echo "demo: the module itself (build/mzktl) and the demo generator (build/mzdemo) are not yet available."
  exit 0
fi

if [ ! -d demo ]; then
  echo "demo: generating the demo installation in ./demo"
  build/mzdemo "$root/demo"
fi
exec build/mzktl "$root/demo"
