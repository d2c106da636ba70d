# Shared by scripts/run and scripts/test: installs the Debian packages that are missing.
# shellcheck shell=bash

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building the program needs.
BUILD_PACKAGES=(g++ make cmake qt6-base-dev qt6-svg-dev fonts-liberation)
# What the tests need on top of that.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev clang clang-tidy libclang-rt-14-dev)
# The picture tests check their SVG with xmllint.
TEST_PACKAGES+=(libxml2-utils)
# The benchmarks compare with Eigen 3; it is never linked into the program.
TEST_PACKAGES+=(libeigen3-dev)
