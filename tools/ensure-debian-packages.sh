#!/usr/bin/env bash
# The Debian packages the build needs, installed when one is missing:
# GoogleTest for the C++ unit tests, ISA-L (igzip) for gzip-compressed genomes.
# bedtools, which the tests use to read the command's BED tracks back, and
# chromium, in which they open the report page, are installed too where this
# runs as root; elsewhere those tests are skipped.
set -euo pipefail
missing=()
if ! { [ -f /usr/include/gtest/gtest.h ] && ls /usr/lib/*/libgtest.a /usr/lib/libgtest.a >/dev/null 2>&1; }; then
  missing+=(libgtest-dev)
fi
if ! { [ -f /usr/include/isa-l/igzip_lib.h ] && ls /usr/lib/*/libisal.so /usr/lib/libisal.so >/dev/null 2>&1; }; then
  missing+=(libisal-dev)
fi
optional=()
if ! command -v bedtools >/dev/null 2>&1; then
  optional+=(bedtools)
fi
if ! command -v chromium >/dev/null 2>&1; then
  optional+=(chromium)
fi
if [ ${#missing[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" != 0 ]; then
  if [ ${#missing[@]} -eq 0 ]; then
    echo "optional Debian package missing: ${optional[*]} (its tests are skipped)" >&2
    exit 0
  fi
  echo "missing Debian packages: ${missing[*]} (as root: apt-get install ${missing[*]})" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" "${optional[@]}" >/dev/null
