#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running the module
# need.  Safe to run again: when every package is already installed apt is
# not touched at all, so a re-run is quick and works without a network.
set -euo pipefail

packages=(
  # compilers and build
  build-essential cmake ninja-build g++ clang
  # clang's sanitizer and libFuzzer run-time (-fsanitize=fuzzer), and its
  # linker, which links the sanitized test programs several times faster
  libclang-rt-14-dev lld
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the console and its scripted tests
  libncurses-dev tmux
  # independent DBF/NTX readers for the interoperability tests
  python3 python3-dbfread perl libdbd-xbase-perl
  # password hashing for the login
  libsodium-dev
  # lp and lpstat: printing goes to the system's print queues
  cups-client
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages already installed"
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup: done"
