#!/usr/bin/env bash
# Installs what is missing, builds Harrowick and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" --target harrowick
# The sandbox of the page view's engine cannot work for root, and the program refuses to start
# as root with it on: here, as the usual user of a fresh container, it runs without it.
if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX+set}" ]; then
  echo "run.sh: Harrowick runs as root, so its page view runs without its sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)."
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec "$top/build/source/app/harrowick" "$@"
