#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed.
#   scripts/deps.sh [base|fuzz|valgrind|m32|win|all]   (default: base)
# As root it installs what is missing (one apt-get update first); otherwise it
# prints the root command that installs exactly those packages, and fails.
set -euo pipefail

base=(g++ cmake ninja-build pkg-config binutils
      libxml2-dev libxml2-utils fontconfig-config
      libgtest-dev libbenchmark-dev
      zlib1g-dev libdeflate-dev liblz4-dev libzstd-dev
      libcli11-dev libxxhash-dev time
      sqlite3 libsqlite3-dev
      python3 python3-dev python3-venv python3-pip python3-setuptools
      pybind11-dev python3-pybind11 python3-pytest python3-distributed
      python3-numpy python3-xxhash)
fuzz=(clang libclang-rt-14-dev)
memcheck=(valgrind)
# The 32-bit build: -m32 compilers and the i386 libraries the suite links.
m32=(g++-multilib libgtest-dev:i386 libxml2-dev:i386 libxxhash-dev:i386)
# The Windows builds: MinGW-w64 cross compilers (posix threads), GoogleTest's
# sources to build for the target, and wine to run the suite (32-bit wine from
# the i386 architecture, 64-bit wine beside it).
win=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
     googletest wine wine32:i386 wine64)

case "${1:-base}" in
    base) wanted=("${base[@]}") ;;
    fuzz) wanted=("${fuzz[@]}") ;;
    valgrind) wanted=("${memcheck[@]}") ;;
    m32) wanted=("${m32[@]}") ;;
    win) wanted=("${win[@]}") ;;
    all)  wanted=("${base[@]}" "${fuzz[@]}" "${memcheck[@]}" "${m32[@]}" "${win[@]}") ;;
    *) echo "usage: $0 [base|fuzz|valgrind|m32|win|all]" >&2; exit 2 ;;
esac

native=$(dpkg --print-architecture)
installed() {
    local pkg=$1 status
    if [[ $pkg == *:* ]]; then
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    else
        # The native package, or one for all architectures: the i386 package of
        # the same name (the 32-bit build's) does not stand in for it.
        status=$(dpkg-query -W -f='${Status}' "$pkg:$native" 2>/dev/null ||
                 dpkg-query -W -f='${Status} ${Architecture}\n' "$pkg" 2>/dev/null | grep ' all$' || true)
    fi
    grep -q 'install ok installed' <<<"$status"
}

missing=()
for pkg in "${wanted[@]}"; do
    if ! installed "$pkg"; then
        missing+=("$pkg")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # i386 packages need the architecture known before the package lists are read.
    if [[ " ${missing[*]}" == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
    # The command as root would run it, for a minimal system without sudo too.
    arch=""
    if [[ " ${missing[*]}" == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        arch="dpkg --add-architecture i386 && "
    fi
    echo "missing packages; as root, install them with:" >&2
    echo "  ${arch}apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    echo "(or run this script as root, which does the same)" >&2
    exit 1
fi
