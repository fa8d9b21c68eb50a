#!/usr/bin/env bash
# One entry point for setting up, building and running laserprofile on a Debian machine.
#
#   ./build.sh demo    install what is missing, build, run the demo on the built-in scan
#   ./build.sh test    install what is missing, build, run the whole test suite
#   ./build.sh asan    the test suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   ./build.sh build   install what is missing and build only
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ pkg-config libeigen3-dev libopencv-core-dev libopencv-imgproc-dev
          libopencv-imgcodecs-dev libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
          clang-14 libclang-rt-14-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest
          python3-matplotlib python3-dask python3-distributed
          libaravis-dev aravis-tools libusb-1.0-0-dev libcpp-httplib-dev
          chromium chromium-driver python3-selenium)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }

build() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(jobs)"
}

cmd=${1:-build}
shift || true
install_missing
case "$cmd" in
  build) build release ;;
  demo)
    build release
    if [ -x build/release/tools/laserprofile/laserprofile ]; then
      build/release/tools/laserprofile/laserprofile demo "$@"
    else
      build/release/examples/level_and_label "$@"
    fi
    ;;
  test)
    build release
    ctest --preset release -j "$(jobs)" "$@"
    ;;
  asan)
    build asan
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --preset asan -j "$(jobs)" "$@"
    ;;
  *) echo "usage: $0 {demo|test|asan|build}" >&2; exit 2 ;;
esac
