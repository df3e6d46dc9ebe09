#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses the installed programs
# as a user would, as whoever runs the test (root too): the desktop files
# validate, linkvane-cli runs the demo task, a query that logs an error logs
# it in the user's folder, and the window runs a task with /R /C. Nothing
# below the prefix may change meanwhile, although the prefix can be written.
# Usage: install-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
prefix=$work/prefix
fail() { echo "install-test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/linkvane-cli share/linkvane/Help/Linkvane.htm share/linkvane/Template/NewTask.lvt \
    share/man/man1/linkvane-cli.1.gz \
    share/man/man5/linkvane.lvt.5.gz share/doc/linkvane-cli/copyright \
    share/doc/linkvane-cli/changelog.gz share/doc/linkvane-cli/examples/crawl.lvt \
    share/doc/linkvane-cli/examples/demo/demo.lvt share/bash-completion/completions/linkvane-cli \
    share/zsh/vendor-completions/_linkvane-cli; do
    [[ -f $prefix/$f ]] || fail "$f was not installed"
done
# Only a portable copy has the marker; an installation never does.
[[ -z $(find "$prefix" -name linkvane.portable) ]] || fail "the portable marker was installed"

gui=no
if [[ -f $prefix/bin/linkvane ]]; then
    gui=yes
    for f in share/applications/org.example.linkvane.desktop \
        share/mime/packages/linkvane.xml share/metainfo/org.example.linkvane.metainfo.xml \
        share/icons/hicolor/scalable/apps/linkvane.svg share/icons/hicolor/64x64/apps/linkvane.png \
        share/man/man1/linkvane.1.gz share/doc/linkvane/copyright; do
        [[ -f $prefix/$f ]] || fail "$f was not installed"
    done
    find "$prefix" -name liblinkvane-webengine.so | grep -q . || fail "the browser-engine module was not installed"
    desktop-file-validate "$prefix/share/applications/org.example.linkvane.desktop"
    appstreamcli validate --no-net "$prefix/share/metainfo/org.example.linkvane.metainfo.xml" >/dev/null
    grep -q 'glob pattern="\*.lvt"' "$prefix/share/mime/packages/linkvane.xml" || fail "no *.lvt file type"
fi

# Every file and folder below the prefix with its size and time, to compare.
snapshot() { find "$prefix" -printf '%p %s %T@ %m\n' | sort; }
before=$(snapshot)

# The demo as the installed examples hold it; results go to a folder of their own.
mkdir -p "$work/out" "$work/home"
cp -r "$prefix/share/doc/linkvane-cli/examples/demo" "$work/demo"
result=$work/out/Result.txt
env -i PATH=/usr/bin:/bin HOME="$work/home" \
    "$prefix/bin/linkvane-cli" run --quiet --set "URLPrefix=file://$work/demo/site/" \
    --set "OutputTextFileName=$result" "$work/demo/demo.lvt" >"$work/out.txt"
grep -q "Task Finished! Got 14 Records." "$work/out.txt" || fail "the demo run did not report 14 records"
[[ $(wc -l <"$result") -eq 14 ]] || fail "the demo run did not write its 14 links"
# A path that makes the query engine log an error: the log goes to the
# user's state folder, never beside the program.
echo '<p>text <a href="x">x</a></p>' >"$work/demo-page.html"
env -i PATH=/usr/bin:/bin HOME="$work/home" \
    "$prefix/bin/linkvane-cli" query "$work/demo-page.html" ".P.TEXTNODE.A" >/dev/null
ls "$work/home/.local/state/linkvane/Log/"Run*.txt >/dev/null 2>&1 || fail "no error log in the user's folder"
# The browser engine without its module names the package to install.
if [[ $gui == no ]]; then
    if env -i PATH=/usr/bin:/bin HOME="$work/home" "$prefix/bin/linkvane-cli" query --engine browser \
        "$work/demo-page.html" ".A" 2>"$work/engine.txt"; then
        fail "--engine browser without its module succeeded"
    fi
    grep -q "install the package linkvane" "$work/engine.txt" || fail "no package named: $(cat "$work/engine.txt")"
fi

if [[ $gui == yes ]]; then
    # The installed window runs a task by itself and ends; it writes its
    # recent files list into the user's folder.
    window_result=$work/out/Window.txt
    sed -e "s#^URLPrefix=.*#URLPrefix=file://$work/demo/site/#" \
        -e "s#^OutputTextFileName=.*#OutputTextFileName=$window_result#" \
        -e "s#^URLMidListFileName=.*#URLMidListFileName=$work/demo/URLList.txt#" \
        "$work/demo/demo.lvt" >"$work/window.lvt"
    (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work/home" QT_QPA_PLATFORM=offscreen \
        timeout 120 "$prefix/bin/linkvane" window.lvt /R /C) >/dev/null 2>&1 || fail "the installed window did not end by itself"
    [[ $(wc -l <"$window_result") -eq 14 ]] || fail "the installed window did not write the 14 links"
    [[ -f $work/home/.config/linkvane/RecentFiles.ini ]] || fail "no recent files list in the user's folder"
    "$prefix/bin/linkvane" --version | grep -q "^linkvane " || fail "linkvane --version"
fi

# The README's examples of linkvane-cli with its own package's files alone
# (the template among them), installed into a prefix of their own.
cli_prefix=$work/cli-prefix
cmake --install "$build" --prefix "$cli_prefix" --component cli >/dev/null
[[ -f $cli_prefix/share/linkvane/Template/NewTask.lvt ]] || fail "the template is not in the cli component"
[[ ! -e $cli_prefix/bin/linkvane ]] || fail "the cli component holds the window"
LINKVANE_README_BIN_DIR=$cli_prefix/bin "$build/bin/test_cli" \
    --gtest_filter=ReadmeTest.EveryShellExampleRunsAsWritten >"$work/readme.txt" 2>&1 ||
    { cat "$work/readme.txt" >&2; fail "the README's examples fail with the cli component alone"; }

after=$(snapshot)
[[ "$before" == "$after" ]] || fail "the programs changed their installation: $(diff <(echo "$before") <(echo "$after"))"
echo "install-test: passed (as $(id -un))"
