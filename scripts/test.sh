#!/usr/bin/env bash
# Installs the packages, builds everything and runs every test: the formatting check, the
# whole suite in build/, then the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/, the threaded parts (the batch run, the
# window's logic, the headless run, the engine's pipeline) under ThreadSanitizer in
# build-tsan/, and last each fuzz target for a short time (build-fuzz/, with clang;
# scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
start=$SECONDS
stage() { echo "== $* (at $((SECONDS - start)) s)"; }
# The sanitizer builds keep line tables only (-g1), enough for every report's stack, and
# optimise less (-O1): they build in two thirds of the time, and the tests spend their time
# in FFmpeg's libraries, which are not rebuilt, so they run as fast.
lean=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

stage formatting
files=$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 2>/dev/null || true)
if [ -n "$files" ]; then
  clang-format --dry-run --Werror $files
fi

stage "build and test (build/)"
scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)")

stage "build and test under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
cmake -S . -B build-asan "${lean[@]}" -DTRELLUM_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j"$(nproc)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$(nproc)")

stage "build and test the threaded parts under ThreadSanitizer (build-tsan/)"
cmake -S . -B build-tsan "${lean[@]}" -DTRELLUM_SANITIZE=thread >/dev/null
# Only what those tests run is built: the programs and four test folders.
cmake --build build-tsan -j"$(nproc)" --target trellum trellum-engine test_engine test_app \
  test_cli test_mediaengine
(cd build-tsan && ctest --output-on-failure -j"$(nproc)" -L '^(engine|app|cli)$' -R 'Batch|MainWindowLogic|Headless' &&
  ctest --output-on-failure -j"$(nproc)" -R 'EncodeControl|EncodeRanges|FrameQueue')

stage "fuzz targets, 20 s each, under AddressSanitizer and UndefinedBehaviorSanitizer (build-fuzz/)"
scripts/fuzz.sh 20
stage "all passed"
