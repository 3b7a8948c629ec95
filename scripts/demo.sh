#!/usr/bin/env bash
# Starts the module on a demo installation in ./demo.
# Builds first.  ./demo is generated once by build/mzdemo: an installation
# with the operators ADMIN (no password) and JAN (password demo) and a
# warehouse data set with the faults listed in demo/FAULTS.txt.  Remove
# ./demo to generate it anew.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake -S "$root" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what the demo runs: the tests, tools and benchmarks are the test
# command's business.
cmake --build build -j2 --target mzktl mzdemo

if [ ! -d demo ]; then
  if [ -x build/mzdemo ]; then
    echo "demo: generating the demo installation in ./demo"
    build/mzdemo --root "$root/demo"
    echo "demo: operators ADMIN (no password) and JAN (password demo); faults in demo/FAULTS.txt"
  else
    mkdir -p demo/QX/INSTAL
  fi
fi
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "demo: built; start it in a terminal: build/mzktl --root $root/demo"
  exit 0
fi
exec build/mzktl --root "$root/demo"
