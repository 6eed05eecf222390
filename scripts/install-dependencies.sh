#!/usr/bin/env bash
# Installs the Debian packages needed to build and test the library. Idempotent:
# packages already present are left alone, and nothing outside Debian is fetched.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libhdf5-dev zlib1g-dev
  libarmadillo-dev libblas3 liblapack3
  libboost-dev libboost-date-time-dev libboost-math-dev
  libeasyloggingpp-dev libtclap-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  default-jdk-headless
  python3-numpy python3-scipy python3-pywt python3-h5py
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
