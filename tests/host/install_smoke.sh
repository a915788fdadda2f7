#!/usr/bin/env bash
# What `cmake --install` gives a newcomer: a build of the command alone (as
# scripts/demo.sh builds it) makes its manual page and completion too; the
# install into ~/.local puts the command, the manual and the completion in
# place, and the Python package where that user's python3 finds it.
#
#   install_smoke.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install_smoke: $*" >&2; exit 1; }

if command -v ninja >/dev/null && [ -f "$build/build.ninja" ]; then
  ninja -C "$build" -t commands nubrel >"$tmp/commands"
  grep -q 'nubrel-docs man ' "$tmp/commands" ||
    fail "building nubrel does not make its manual page (cmake --install would then fail)"
fi

home=$tmp/home
mkdir -p "$home"
cmake --install "$build" --prefix "$home/.local" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "install failed"; }
prefix=$home/.local
for f in bin/nubrel share/man/man1/nubrel.1 share/bash-completion/completions/nubrel lib/nubrel/add-ons/Nubrel.so; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
[ "$(HOME=$home "$prefix/bin/nubrel" help apply | head -1)" = "Usage: nubrel apply [OPTIONS] IN OUT" ] ||
  fail "the installed nubrel help apply"

# The package of the interpreter the build used, when it was built.
python=$(sed -n 's/^Python_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
python=${python:-/usr/bin/python3}
if ls "$build"/python/nubrel/_nubrel*.so >/dev/null 2>&1 && [ -x "$python" ]; then
  where=$(cd "$tmp" && env -u PYTHONPATH HOME="$home" "$python" -c 'import nubrel; print(nubrel.__file__)') ||
    fail "python3 does not find the package installed under ~/.local: $(ls -R "$prefix/lib" | head -20)"
  case $where in "$prefix"/*) ;; *) fail "python3 found another nubrel package: $where" ;; esac
fi
echo "install_smoke: ok"
