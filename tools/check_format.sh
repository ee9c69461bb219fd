#!/usr/bin/env bash
# Fails when a source file under src/, tests/ or bench/ drifts from .clang-format.
# Fix with: clang-format -i $(git ls-files '*.cpp' '*.h')
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 1
drift=()
while IFS= read -r f; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || drift+=("$f")
done < <(find src tests bench -name '*.cpp' -o -name '*.h' | sort)
if [ ${#drift[@]} -gt 0 ]; then
  echo "formatting drifts from .clang-format in:"
  printf '  %s\n' "${drift[@]}"
  exit 1
fi
echo "formatting: ok"
