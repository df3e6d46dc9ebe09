#!/usr/bin/env bash
# Builds the Debian packages of the build and checks what they hold and need:
# linkvane-cli without anything graphical, linkvane on top of it, both
# hardened, and both clean for lintian when it is installed.
# Usage: package-test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package-test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
cli=$(ls "$work"/linkvane-cli_*.deb 2>/dev/null | head -1)
gui=$(ls "$work"/linkvane_*.deb 2>/dev/null | head -1)
[[ -n $cli && -n $gui ]] || fail "the two packages were not made: $(ls "$work")"
version=$(dpkg-deb --field "$cli" Version)

field() { dpkg-deb --field "$1" "$2"; }
cli_depends=$(field "$cli" Depends)
for lib in libqt6core6 libqt6network6 libmodest libsqlite3 libpq5; do
    grep -q "$lib" <<<"$cli_depends" || fail "linkvane-cli does not depend on $lib: $cli_depends"
done
for lib in libqt6gui6 libqt6widgets6 libqt6webengine; do
    ! grep -q "$lib" <<<"$cli_depends" || fail "linkvane-cli depends on $lib: $cli_depends"
done
gui_depends=$(field "$gui" Depends)
grep -q "linkvane-cli (= $version)" <<<"$gui_depends" || fail "linkvane does not depend on linkvane-cli (= $version): $gui_depends"
grep -q "libqt6webenginecore6" <<<"$gui_depends" || fail "linkvane does not depend on Qt WebEngine: $gui_depends"
[[ $(field "$gui" Recommends) == *xdg-utils* ]] || fail "linkvane does not recommend xdg-utils"

contents() { dpkg-deb --contents "$1" | awk '{print $6}'; }
cli_files=$(contents "$cli")
gui_files=$(contents "$gui")
for f in ./usr/bin/linkvane-cli ./usr/share/linkvane/Help/Linkvane.htm ./usr/share/linkvane/Template/NewTask.lvt \
    ./usr/share/man/man1/linkvane-cli.1.gz ./usr/share/man/man5/linkvane.lvt.5.gz \
    ./usr/share/doc/linkvane-cli/copyright ./usr/share/doc/linkvane-cli/changelog.gz \
    ./usr/share/doc/linkvane-cli/examples/README.md ./usr/share/doc/linkvane-cli/examples/demo/demo.lvt \
    ./usr/share/bash-completion/completions/linkvane-cli ./usr/share/zsh/vendor-completions/_linkvane-cli; do
    grep -qx "$f" <<<"$cli_files" || fail "linkvane-cli lacks $f"
done
for f in ./usr/bin/linkvane \
    ./usr/share/applications/org.example.linkvane.desktop ./usr/share/man/man1/linkvane.1.gz \
    ./usr/share/doc/linkvane/copyright ./usr/share/doc/linkvane/changelog.gz; do
    grep -qx "$f" <<<"$gui_files" || fail "linkvane lacks $f"
done
grep -q '/linkvane/liblinkvane-webengine.so$' <<<"$gui_files" || fail "linkvane lacks the engine module"
! grep -q 'webengine' <<<"$cli_files" || fail "linkvane-cli holds the engine module"
# Installing writes nothing of its own (no maintainer scripts).
for deb in "$cli" "$gui"; do
    mkdir -p "$work/control" && rm -rf "$work/control"/*
    dpkg-deb --control "$deb" "$work/control"
    for script in preinst postinst prerm postrm; do
        [[ ! -e $work/control/$script ]] || fail "$(basename "$deb") has a $script script"
    done
done

# The README's examples with the linkvane-cli package alone.
mkdir -p "$work/cli-root"
dpkg-deb --extract "$cli" "$work/cli-root"
LINKVANE_README_BIN_DIR=$work/cli-root/usr/bin "$build/bin/test_cli" \
    --gtest_filter=ReadmeTest.EveryShellExampleRunsAsWritten >"$work/readme.txt" 2>&1 ||
    { cat "$work/readme.txt" >&2; fail "the README's examples fail with linkvane-cli alone"; }

# The programs as installed: position-independent, read-only relocations
# bound at start, stack protector and fortified functions.
mkdir -p "$work/root"
dpkg-deb --extract "$cli" "$work/root"
dpkg-deb --extract "$gui" "$work/root"
for binary in "$work"/root/usr/bin/linkvane-cli "$work"/root/usr/bin/linkvane \
    "$work"/root/usr/lib/*/linkvane/liblinkvane-webengine.so; do
    name=$(basename "$binary")
    headers=$(readelf --wide --file-header --program-headers --dynamic --notes "$binary")
    symbols=$(readelf --wide --dyn-syms "$binary")
    grep -q 'GNU_RELRO' <<<"$headers" || fail "$name has no RELRO"
    grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$headers" || fail "$name is not bound now"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
    # (The module calls no C library function that has a checked form.)
    [[ $name == *.so ]] || grep -Eq '__[a-z_]+_chk(@| )' <<<"$symbols" ||
        fail "$name calls no fortified function"
    if [[ $name != *.so ]]; then
        grep -Eq 'Type: +DYN' <<<"$headers" || fail "$name is not position-independent"
    fi
done
# -fcf-protection: a program is marked only when every object it is linked
# from is, and Debian 12's C start files are not; so the marks are looked for
# in the objects of the core library, which is all of our code.
if [[ $(uname -m) == x86_64 ]]; then
    notes=$(readelf --notes "$build/src/liblinkvane_core.a")
    objects=$(ar t "$build/src/liblinkvane_core.a" | wc -l)
    marked=$(grep -c 'x86 feature: IBT, SHSTK' <<<"$notes" || true)
    [[ $objects -gt 0 && $marked -eq $objects ]] ||
        fail "only $marked of the core's $objects objects carry the CET marks of -fcf-protection"
fi
# hardening-check runs without its -fcf-protection check, which no program
# built on Debian 12 passes: the marks are checked on our objects above.
if command -v hardening-check >/dev/null; then
    hardening-check --nocfprotection "$work"/root/usr/bin/linkvane-cli "$work"/root/usr/bin/linkvane >"$work/hardening.txt" ||
        { cat "$work/hardening.txt" >&2; fail "hardening-check failed"; }
fi

if command -v lintian >/dev/null; then
    # Default level: no error and no warning. Overrides need a written reason.
    lintian --fail-on error,warning "$cli" "$gui" >"$work/lintian.txt" 2>&1 ||
        { cat "$work/lintian.txt" >&2; fail "lintian found faults"; }
    grep -E '^[EW]:' "$work/lintian.txt" >&2 && fail "lintian found faults"
    lintian_note="lintian clean"
else
    lintian_note="lintian not installed"
fi
echo "package-test: passed ($(basename "$cli"), $(basename "$gui"); $lintian_note)"
