#!/bin/sh
# Rebuilds sn.lm from the Shona text of the tuning corpus (README.md says
# where it comes from). Argument: the core_make_fingerprint tool, built with
# the tests or the benchmarks.
set -eu
here=$(dirname "$0")
tool=${1:-"$here/../../../build/default/quarn-core/core_make_fingerprint"}
awk -F'\t' '$1 == "sn" { print $3 }' "$here/../../tests/data/langid/udhr-tuning.tsv" |
  "$tool" > "$here/sn.lm"
