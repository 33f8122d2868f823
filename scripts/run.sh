#!/usr/bin/env bash
# Installs what is missing, builds Memoli and starts it.
cd "$(dirname "$0")/.."
source scripts/common.sh
install_packages "${BUILD_PACKAGES[@]}"
configure_and_build release
exec ./build/src/memoli "$@"
