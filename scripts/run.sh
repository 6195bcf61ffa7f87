#!/usr/bin/env bash
# Installs the packages, builds and starts Trellum; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/bin/trellum "$@"
