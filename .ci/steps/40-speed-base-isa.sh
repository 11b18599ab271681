#!/usr/bin/env bash
# The fast search chooses its vector kernels by processor at run time; a
# machine with AVX2 never runs the base ones by itself. Build them alone and
# check them against the reference search, the refined grid's screening too.
set -euo pipefail
cmake -S . -B build/base-isa -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-DREDUVAV_BASE_ISA_ONLY \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build/base-isa -j4 --target test_fastpath test_screening
build/base-isa/tests/test_fastpath
build/base-isa/tests/test_screening
