#!/usr/bin/env bash
# GoogleTest for the C++ unit tests, from Debian when it is not there yet.
set -euo pipefail
if [ -f /usr/include/gtest/gtest.h ] && ls /usr/lib/*/libgtest.a /usr/lib/libgtest.a >/dev/null 2>&1; then
  exit 0
fi
if [ "$(id -u)" != 0 ]; then
  echo "GoogleTest is missing: install Debian's libgtest-dev (as root: apt-get install libgtest-dev)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq libgtest-dev >/dev/null
