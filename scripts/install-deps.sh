#!/usr/bin/env bash
# Installs the Debian packages of the sets named (all three without a name):
#   build  the build of the programs and the demo (`make demo` installs only these)
#   test   what the tests need beyond the build (`make test`, .ci/run)
#   bench  what the benchmarks need beyond the tests (`make benchmarks` installs all three)
# Packages already installed are skipped, so a second call is quick. Works as
# root, or through sudo for another user.
# Usage: install-deps.sh [build] [test] [bench]
set -euo pipefail

BUILD=(
    cmake ninja-build g++ make ccache pkg-config
    qt6-base-dev qt6-webengine-dev libqt6opengl6-dev
    libmodest-dev
    libsqlite3-dev sqlite3
    libpq-dev
    zlib1g-dev  # gzipped sitemaps
    libcli11-dev
    python3  # the build's man pages are made by a script
    jq  # the README's examples pipe JSON Lines into it
)
TEST=(
    libgtest-dev libgmock-dev
    libcpp-httplib-dev
    postgresql  # a throwaway server for the database tests
    python3-protego  # the robots.txt tests compare their verdicts with its
    zsh  # the test of the zsh completion reads it with zsh
    clang  # the fuzzing build (docs/DEVELOPING.md)
    desktop-file-utils appstream dpkg-dev file openssl
    lintian  # the package test checks both packages with it
    devscripts  # the package test runs its hardening-check
    iproute2 util-linux  # the fleet simulation's network namespaces (ip, nsenter)
)
BENCH=(
    libbenchmark-dev
    python3-lxml python3-scrapy  # the side-by-side comparisons
    chromium  # the engines against Chromium on saved pages
)

sets=("$@")
[[ ${#sets[@]} -gt 0 ]] || sets=(build test bench)
PACKAGES=()
for set in "${sets[@]}"; do
    case $set in
    build) PACKAGES+=("${BUILD[@]}") ;;
    test) PACKAGES+=("${TEST[@]}") ;;
    bench) PACKAGES+=("${BENCH[@]}") ;;
    *) echo "install-deps: unknown set '$set' (build, test or bench)" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    if [[ "$status" != "install ok installed" ]]; then
        missing+=("$p")
    fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
    SUDO=(sudo)
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
