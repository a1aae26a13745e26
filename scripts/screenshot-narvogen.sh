#!/usr/bin/env bash
# Draws NarvoGen's window, as the real program shows it, into docs/narvogen.png.
# Usage: scripts/screenshot-narvogen.sh [build folder]   (default: build/release)
# The program runs on Qt's off-screen platform, so no display is needed. It runs from a
# temporary copy with settings of its own: nothing of the user's settings is read or changed.
# The picture comes from narvogen_screenshots, the program's own main built with the hook that
# draws its window (tests/narvogen_app); the installed NarvoGen has no such hook.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
exe="$build/tests/narvogen_app/narvogen_screenshots"
if [ ! -x "$exe" ]; then
  cmake --build "$build" --target narvogen_screenshots
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cp "$exe" "$tmp/NarvoGen"
cat > "$tmp/NarvoGen.ini" <<'INI'
[Misc]
Close after import=1

[WebServices]
0=http://127.0.0.1:8080/calc/Calc.wsdl
1=http://127.0.0.1:8080/stock/StockQuote.wsdl
2=/home/me/services/Weather.wsdl
INI

mkdir -p "$root/docs"
QT_QPA_PLATFORM=offscreen NARVOGEN_SCREENSHOT="$root/docs/narvogen.png" \
  timeout 60 "$tmp/NarvoGen" /P http://127.0.0.1:8080/calc/Calc.wsdl /home/me/proxies
echo "wrote $root/docs/narvogen.png"
