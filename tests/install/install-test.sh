#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses the installed programs
# as a user would: the desktop files validate, linkvane-cli runs the demo task
# from a folder it cannot write (the results land where the task says, the
# error log in the user's own folder), and the window runs a task with /R /C.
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
for f in bin/linkvane-cli share/linkvane/Template/NewTask.lvt share/linkvane/Help/Linkvane.htm; do
    [[ -f $prefix/$f ]] || fail "$f was not installed"
done
[[ -f $prefix/share/man/man1/linkvane-cli.1 ]] || fail "the man page of linkvane-cli was not installed"

gui=no
if [[ -f $prefix/bin/linkvane ]]; then
    gui=yes
    for f in share/applications/org.example.linkvane.desktop share/mime/packages/linkvane.xml \
        share/metainfo/org.example.linkvane.metainfo.xml share/icons/hicolor/scalable/apps/linkvane.svg \
        share/icons/hicolor/64x64/apps/linkvane.png share/man/man1/linkvane.1; do
        [[ -f $prefix/$f ]] || fail "$f was not installed"
    done
    find "$prefix" -name liblinkvane-webengine.so | grep -q . || fail "the browser-engine module was not installed"
    desktop-file-validate "$prefix/share/applications/org.example.linkvane.desktop"
    appstreamcli validate --no-net "$prefix/share/metainfo/org.example.linkvane.metainfo.xml" >/dev/null
    grep -q 'glob pattern="\*.lvt"' "$prefix/share/mime/packages/linkvane.xml" || fail "no *.lvt file type"
fi

# The demo in a folder the user cannot write; results go to a folder of its own.
mkdir -p "$work/demo" "$work/out" "$work/home"
cp -r "$source/data/demo/." "$work/demo/"
chmod -R a+rX "$work/demo" "$prefix"
result=$work/out/Result.txt
run_as_user=()
if [[ $(id -u) -eq 0 ]]; then
    # Root may write anywhere: the run is made as a user who may not.
    chown nobody "$work/out" "$work/home"
    run_as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
    chmod a-w "$work/demo" "$prefix/bin"
fi
env -i PATH=/usr/bin:/bin HOME="$work/home" "${run_as_user[@]}" \
    "$prefix/bin/linkvane-cli" run --quiet --set "URLPrefix=file://$work/demo/site/" \
    --set "OutputTextFileName=$result" "$work/demo/demo.lvt" >"$work/out.txt"
grep -q "Task Finished! Got 14 Records." "$work/out.txt" || fail "the demo run did not report 14 records"
[[ $(wc -l <"$result") -eq 14 ]] || fail "the demo run did not write its 14 links"
# A path that makes the query engine log an error: the log goes to the
# user's state folder, since the program's folder cannot be written.
echo '<p>text <a href="x">x</a></p>' >"$work/demo-page.html"
chmod a+r "$work/demo-page.html"
env -i PATH=/usr/bin:/bin HOME="$work/home" "${run_as_user[@]}" \
    "$prefix/bin/linkvane-cli" query "$work/demo-page.html" ".P.TEXTNODE.A" >/dev/null
ls "$work/home/.local/state/linkvane/Log/"Run*.txt >/dev/null 2>&1 || fail "no error log in the user's folder"
[[ ! -e $prefix/bin/Log ]] || fail "the error log was written beside the installed program"

if [[ $gui == yes ]]; then
    # The installed window runs a task by itself and ends.
    window_result=$work/out/Window.txt
    sed -e "s#^URLPrefix=.*#URLPrefix=file://$work/demo/site/#" \
        -e "s#^OutputTextFileName=.*#OutputTextFileName=$window_result#" \
        -e "s#^URLMidListFileName=.*#URLMidListFileName=$work/demo/URLList.txt#" \
        "$work/demo/demo.lvt" >"$work/window.lvt"
    chmod a+rw "$work/out"
    (cd "$work" && QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 HOME="$work/home" \
        timeout 120 "$prefix/bin/linkvane" window.lvt /R /C) >/dev/null 2>&1 || fail "the installed window did not end by itself"
    [[ $(wc -l <"$window_result") -eq 14 ]] || fail "the installed window did not write the 14 links"
    "$prefix/bin/linkvane" --version | grep -q "^linkvane " || fail "linkvane --version"
fi
echo "install-test: passed"
