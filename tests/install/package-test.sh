#!/usr/bin/env bash
# Builds the Debian package of the build and checks what it holds and needs.
# Usage: package-test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package-test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/linkvane_*.deb 2>/dev/null | head -1)
[[ -n $deb ]] || fail "no package was made"
info=$(dpkg-deb --info "$deb")
depends=$(grep '^ Depends:' <<<"$info") || fail "the package names no dependencies"
for lib in libqt6core6 libqt6webenginecore6 libmodest libsqlite3 libpq5; do
    grep -q "$lib" <<<"$depends" || fail "the dependencies lack $lib: $depends"
done
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/linkvane ./usr/bin/linkvane-cli ./usr/share/linkvane/Template/NewTask.lvt \
    ./usr/share/applications/org.example.linkvane.desktop; do
    grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
grep -q 'linkvane/liblinkvane-webengine.so$' <<<"$contents" || fail "the package lacks the engine module"
echo "package-test: passed ($(basename "$deb"))"
