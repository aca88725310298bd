#!/usr/bin/env bash
# Installs the Debian packages that are missing: with --main-job only those
# the main job builds and runs with (tools/main-job.sh); otherwise also
# everything the tests need (tools/test-all.sh), and any names given.
set -euo pipefail
main_job=(cmake ninja-build g++ pkg-config libpng-dev liblcms2-dev libpixman-1-dev libfreetype-dev fonts-dejavu-core
          fonts-liberation2 binutils-mingw-w64)
tests=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev poppler-utils g++-multilib snmp
       liblcms2-utils libtsan2 jbigkit-bin libjbig-dev libdeflate-dev snmpd fonts-urw-base35 python3 icc-profiles-free)
need=("${main_job[@]}")
if [ "${1:-}" = "--main-job" ]; then
  shift
else
  need+=("${tests[@]}")
fi
need+=("$@")
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"; } \
      >"$log" 2>&1; then
    cat "$log" >&2
    echo "ensure-packages.sh: the packages could not be installed" >&2
    exit 1
  fi
fi
