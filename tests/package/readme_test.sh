#!/usr/bin/env bash
# The README's Install lines, as a new user types them, in the order they stand, in a copy of this
# tree as a clone of it is (its history, and every file git would commit as it is now): first on a
# clean clone, with no build folder at all, then after the Quick start's ./scripts/run.sh, which
# builds the program alone. (After ./scripts/test.sh everything is built; that is the folder the
# other package tests use.) Each time the package must install, its files be there, and the
# README's line that removes it remove it.
# Usage: readme_test.sh SOURCE_DIR WORK_DIR   (WORK_DIR is emptied; the same one each time lets
# ccache find the last run's objects)
set -euo pipefail
tree=$1 work=$2
source "$(dirname "$0")/helpers.sh"

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing a package with apt-get needs root"
command -v git >/dev/null || skip "git is missing"
git -C "$tree" rev-parse --git-dir >/dev/null 2>&1 || skip "the source tree is not a git checkout"
for package in telnet-test-utility telnet-test-utility-headless; do
  ! installed "$package" || skip "$package is already installed on this machine; the test leaves that copy alone"
done

readme=$tree/README.md
# The Install section's first block of commands, without the lines a user with sudo types
# instead of root's.
mapfile -t lines < <(awk '/^## /{ install = ($0 == "## Install") } install && /^```sh$/ { block = 1; next }
                          block && /^```$/ { exit } block' "$readme" | grep -v '# as a user$')
removal=$(grep -o '`apt-get remove [^`]*`' "$readme" | tr -d '`' | head -n 1)
[ ${#lines[@]} -ge 2 ] || { echo "README.md: no Install block found"; exit 1; }
[ -n "$removal" ] || { echo "README.md: no apt-get remove line found"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
clone=$work/clone
# apt-get as the README runs it, but with no package archive to fetch from (helpers.sh).
apt_offline "$work/apt"
on_machine=
cleanup() {
  [ -z "$on_machine" ] || dpkg -r "$on_machine" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

fresh_clone() {
  rm -rf "$clone"
  git clone --quiet "$tree" "$clone"
  # The tree as it is now: changed and new files, and none that were deleted.
  (cd "$tree" && git ls-files -z -co --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$clone"
  (cd "$tree" && git ls-files -z -d) | (cd "$clone" && xargs -0 -r rm -f)
}

# The README's lines in order, each as the shell runs it in the clone's root.
install_as_readme_says() {
  local line
  for line in "${lines[@]}"; do
    echo "+ $line"
    (cd "$clone" && bash -c "$line") >"$work/line.log" 2>&1 || {
      cat "$work/line.log"
      echo "README.md's line failed: $line"
      exit 1
    }
  done
  on_machine=telnet-test-utility
  installed telnet-test-utility || { echo "after the README's lines telnet-test-utility is not installed"; exit 1; }
  # What the README says is then on the machine.
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 telnet-test-utility --version >/dev/null
  for file in /usr/share/applications/io.github.ttu.TelnetTestUtility.desktop \
              /usr/share/man/man1/telnet-test-utility.1.gz \
              /usr/share/bash-completion/completions/telnet-test-utility \
              /usr/share/doc/telnet-test-utility/README.md /usr/share/doc/telnet-test-utility/errors.md \
              /usr/share/doc/telnet-test-utility/copyright; do
    [ -s "$file" ] || { echo "the package did not install $file"; exit 1; }
  done
  echo "+ $removal"
  bash -c "$removal" >"$work/line.log" 2>&1 || { cat "$work/line.log"; echo "failed: $removal"; exit 1; }
  on_machine=
  [ ! -e /usr/bin/telnet-test-utility ] || { echo "'$removal' left /usr/bin/telnet-test-utility"; exit 1; }
}

echo "== on a clean clone"
fresh_clone
install_as_readme_says

echo "== after ./scripts/run.sh"
fresh_clone
# run.sh builds the program and starts it; with no display it says so and ends with 69.
code=0
(cd "$clone" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ./scripts/run.sh) \
  >"$work/run.log" 2>&1 || code=$?
[ "$code" = 69 ] || { cat "$work/run.log"; echo "./scripts/run.sh ended with $code, 69 expected"; exit 1; }
install_as_readme_says
