#!/bin/sh
# Lints the desktop-integration files: desktop entry, AppStream metainfo,
# man pages and, where systemd-analyze is installed, the user units.
# Usage: validate.sh PACKAGING_SOURCE_DIR
# Needs desktop-file-utils, appstream, mandoc and man-db (Debian names).
set -u
src=${1:?usage: validate.sh PACKAGING_SOURCE_DIR}
failed=0

check() {
    name=$1
    shift
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "FAIL $name: $1 is not installed"
        failed=1
    elif "$@"; then
        echo "ok   $name"
    else
        echo "FAIL $name"
        failed=1
    fi
}

# man prints warnings but still exits 0, so any output counts as failure.
man_quiet() {
    out=$(man --warnings -l "$1" 2>&1 >/dev/null)
    [ -z "$out" ] || { echo "$out"; return 1; }
}

# The service file is a template; check it with a real command path filled in.
# systemd-analyze only warns about unknown keys, so any output counts too.
verify_units() {
    work=$(mktemp -d)
    for service in kestrune-update kestrune-keep-current; do
        sed -e 's|@CMAKE_INSTALL_FULL_BINDIR@/kestrune-update|/bin/sh|' \
            -e "/@KESTRUNE_SERVICE_HARDENING@/{r $src/systemd/hardening.conf" -e 'd}' \
            "$src/systemd/$service.service.in" >"$work/$service.service"
    done
    cp "$src/systemd/kestrune-update.timer" "$work/"
    mkdir -m 700 "$work/runtime"
    out=$(cd "$work" && XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user \
        verify --man=no kestrune-update.service kestrune-keep-current.service \
        kestrune-update.timer 2>&1)
    status=$?
    rm -rf "$work"
    [ -z "$out" ] || { echo "$out"; return 1; }
    return $status
}

check "desktop entry" desktop-file-validate "$src/kestrune.desktop"
check "settings desktop entry" desktop-file-validate "$src/kestrune-settings.desktop"
check "metainfo" appstreamcli validate --no-net \
    "$src/io.github.kestrune.Kestrune.metainfo.xml"
for page in "$src"/man/*.1; do
    check "mandoc $(basename "$page")" mandoc -T lint -W warning "$page"
    check "man $(basename "$page")" man_quiet "$page"
done
if command -v systemd-analyze >/dev/null 2>&1; then
    check "systemd units" verify_units
else
    echo "skip systemd units: systemd-analyze is not installed"
fi

exit $failed
