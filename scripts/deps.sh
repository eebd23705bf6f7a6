#!/usr/bin/env bash
# Installs the Debian packages that are missing: those the build and the tool
# need, and with --test also those the tests and benchmarks need.
set -euo pipefail
packages=(g++ cmake make pkg-config libxerces-c-dev nlohmann-json3-dev
          libcli11-dev tao-pegtl-dev libfast-float-dev libcsv-dev
          libgraphviz-dev libtbb-dev libcairo2-dev libcpp-httplib-dev)
if [ "${1:-}" = "--test" ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev
             python3 python3-dev pybind11-dev python3-numpy python3-pandas
             python3-pytest python3-dask python3-distributed
             chromium chromium-driver python3-selenium)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
    missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
