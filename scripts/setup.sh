#!/usr/bin/env bash
# Installs the Debian packages this project needs to build, run, test and benchmark.
# Idempotent: when every package is already installed it only checks and returns.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format ccache
  qt6-base-dev libgl-dev libcanberra-dev libasound2-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libtelnet-dev clang-14 libclang-rt-14-dev
  netbase iproute2 busybox-static inetutils-telnetd inetutils-inetd netcat-openbsd
  python3 python3-junitparser libxml2-utils nftables
  # driving the real window in tests
  xvfb xdotool xclip imagemagick x11-utils
  # the man page, the package and their checks (hardening-check is in devscripts); rendering the
  # icon
  help2man dpkg-dev fakeroot lintian devscripts desktop-file-utils appstream librsvg2-bin
  bash-completion
)

# One query for the whole list; a package dpkg has never heard of is simply not listed.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '/ install ok installed$/ { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
