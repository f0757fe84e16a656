#!/usr/bin/env bash
# GCC 12 destroys a lambda temporary of a co_await expression twice (see the
# note in quarn/base/task.hpp): a lambda that captures by value, built inside
# `co_await f(...)`, releases what it captured once more than it took. This
# check finds such lambdas in the program's sources; name the lambda first:
#   auto job = [state] { ... };
#   co_await runtime.run_blocking(std::move(job));
# Lambdas that capture nothing, only references or `this` are fine.
#   co_await_temporaries.sh <source root>
set -uo pipefail
root=${1:?the source root}
cd "$root" || exit 1

found=0
while IFS= read -r hit; do
  line=${hit#*:*:}
  captures=$(sed -nE 's/.*co_await[^;]*\(\s*\[([^]]*)\].*/\1/p' <<< "$line")
  IFS=',' read -ra parts <<< "$captures"
  for part in "${parts[@]}"; do
    part=$(sed -E 's/^\s+|\s+$//g' <<< "$part")
    case "$part" in
      "" | "&"* | "this") ;;
      *) echo "$hit"; found=1; break ;;
    esac
  done
done < <(git ls-files -- '*.cpp' '*.hpp' ':!*/tests/*' ':!*/bench/*' |
           xargs grep -nE 'co_await[^;]*\(\s*\[[^]]*\]' 2>/dev/null)

if [ "$found" -ne 0 ]; then
  echo "a lambda that captures by value is built inside a co_await (above); name it before the co_await"
  exit 1
fi
echo "no lambda that captures by value is built inside a co_await"
