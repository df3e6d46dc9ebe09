#!/usr/bin/env bash
# Makes the pictures of the user's manual (data/Help/images/*.png) from the
# real window: builds linkvane-manual-shots, runs it on the demo site under
# Xvfb with the openbox window manager, and shrinks the pictures (256
# colours, optipng). Run it by hand after a change to the window, then look
# at the pictures and commit them.
# Usage: scripts/manual-shots.sh [BUILD_DIR]
# Needs: xvfb openbox imagemagick optipng (installed here when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(cd "${1:-build}" && pwd)
OUT=$(pwd)/data/Help/images
needed=(xvfb openbox imagemagick optipng)
missing=()
for p in "${needed[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    sudo=(); [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
cmake --build "$BUILD_DIR" --target linkvane-manual-shots

# A plain folder name, since the pictures show the demo pages' addresses.
work=/tmp/linkvane-manual
rm -rf "$work" && mkdir -p "$work"
cleanup() {
    [[ -n ${wm_pid:-} ]] && kill "$wm_pid" 2>/dev/null || true
    [[ -n ${x_pid:-} ]] && kill "$x_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# The demo task over its own site, slowed down so that a run can be seen.
cp -r data/demo "$work/demo"
sed -e "s#^URLPrefix=.*#URLPrefix=file://$work/demo/site/#" \
    -e "s#^InitURL=.*#InitURL=file://$work/demo/site/books1.html#" \
    -e "s#^OutputTextFileName=.*#OutputTextFileName=$work/Result.txt#" \
    -e "s#^MinWaitSeconds=.*#MinWaitSeconds=2#" \
    data/demo/demo.lvt >"$work/demo/Books.lvt"

display=:77
Xvfb "$display" -screen 0 1100x760x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
x_pid=$!
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
sleep 1

mkdir -p "$OUT" "$work/shots"
(cd "$work" && DISPLAY=$display QT_QPA_PLATFORM=xcb HOME="$work" \
    "$BUILD_DIR/bin/linkvane-manual-shots" "$work/shots" "$work/demo/Books.lvt")
for f in "$work"/shots/*.png; do
    convert "$f" -strip -colors 256 "PNG8:$OUT/$(basename "$f")"
    optipng -quiet -o2 "$OUT/$(basename "$f")"
done
ls -l "$OUT"
