#!/usr/bin/env bash
# The main job of the project, on a bundled sample site: runs the demo task
# headless over local pages (no network, no display), follows the "Next page"
# links, keeps the book links that pass the filters and writes them, with
# their authors as extra data, in the layout "LinkURL {Tab} LinkText".
#
# The task runs from BUILD_DIR/demo/demo.lvt: a copy of data/demo/demo.lvt
# whose URLPrefix names the sample site of this checkout, so that the copy
# (and the README's examples that use it) run as they are, from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
SITE="$(pwd)/data/demo/site"
OUT_DIR="$(pwd)/$BUILD_DIR/demo"
RESULT="$OUT_DIR/Result.txt"
mkdir -p "$OUT_DIR"
rm -f "$RESULT"
# The task file's lines end in CR LF; the line's end is kept.
sed "s|^URLPrefix=[^\r]*|URLPrefix=file://$SITE/|" data/demo/demo.lvt >"$OUT_DIR/demo.lvt"
cp data/demo/URLList.txt "$OUT_DIR/URLList.txt"
"$BUILD_DIR/bin/linkvane-cli" run "$OUT_DIR/demo.lvt"
echo "The harvested links are in $RESULT:"
cat "$RESULT"
