#!/bin/sh
# The downloads (scripts/make-dist) as a user gets them:
#   dist_test.sh archives BUILD WEB_BUILD WINDOWS_BUILD FIXTURES OUT
#     makes them twice and compares the bytes; checks what each holds, the
#     package's fields and lintian's verdict (no error).
#   dist_test.sh install BUILD FIXTURES DIST OUT
#     installs the package made into DIST with apt into a clean Debian 12 made by
#     debootstrap (kept in BUILD/dist-chroot.tar), runs the show there and
#     compares its record with the golden one. Skipped (77) without root or
#     debootstrap.
set -u
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
golden() { sed -n "s/^$1 //p" "$2/golden-digests.txt"; }

case $1 in
archives)
  build=$2 web=$3 win=$4 fixtures=$5 out=$6
  rm -rf "$out"
  # Two runs, seconds apart (each takes some): a timestamp of the run would show.
  "$source_dir/scripts/make-dist" "$build" "$web" "$win" "$out/a" >/dev/null || { echo "FAILED: make-dist"; exit 1; }
  "$source_dir/scripts/make-dist" "$build" "$web" "$win" "$out/b" >/dev/null || { echo "FAILED: make-dist"; exit 1; }
  version=$("$build/holvandrik" --version | cut -d' ' -f2)
  for f in "holvandrik-$version.tar.gz" "holvandrik_${version}_amd64.deb" "holvandrik-$version-windows-x64.zip" \
           "holvandrik-$version-web.zip"; do
    [ -f "$out/a/$f" ] || { fail "$f was not made"; continue; }
    cmp -s "$out/a/$f" "$out/b/$f" || fail "$f differs between two runs"
    echo "$f: $(stat -c %s "$out/a/$f") bytes"
  done
  [ "$(ls "$out/a" | wc -l)" -eq 4 ] || fail "dist holds more than the four downloads: $(ls "$out/a")"

  # The source: what git archive holds of the commit.
  (cd "$source_dir" && git ls-tree -r --name-only HEAD | sort) >"$out/git.txt"
  tar -tzf "$out/a/holvandrik-$version.tar.gz" | sed -n "s|^holvandrik-$version/||p" | grep -v '/$' | grep . | sort \
    >"$out/tar.txt"
  cmp -s "$out/git.txt" "$out/tar.txt" || fail "the source archive is not the commit: $(diff "$out/git.txt" "$out/tar.txt" | head -5)"

  # The zips: one folder each, with these files.
  unzip -Z1 "$out/a/holvandrik-$version-windows-x64.zip" | sort >"$out/windows.txt"
  printf '%s\n' LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt holvandrik.com holvandrik.exe s3m-render.exe |
    sed "s|^|holvandrik-$version-windows-x64/|" | sort >"$out/windows-expected.txt"
  cmp -s "$out/windows.txt" "$out/windows-expected.txt" || fail "the Windows zip holds: $(cat "$out/windows.txt")"
  unzip -Z1 "$out/a/holvandrik-$version-web.zip" | sort >"$out/web.txt"
  printf '%s\n' LICENSE.txt README.txt holvandrik-audio.js holvandrik.js holvandrik.wasm index.html |
    sed "s|^|holvandrik-$version-web/|" | sort >"$out/web-expected.txt"
  cmp -s "$out/web.txt" "$out/web-expected.txt" || fail "the web zip holds: $(cat "$out/web.txt")"
  # The Windows programs in the zip are the ones tested under Wine, stripped.
  (cd "$out" && unzip -q -o "a/holvandrik-$version-windows-x64.zip")
  x86_64-w64-mingw32-objdump -p "$out/holvandrik-$version-windows-x64/holvandrik.exe" >"$out/pe.txt"
  grep -q 'Subsystem.*(Windows GUI)' "$out/pe.txt" || fail "holvandrik.exe is not a window program"
  x86_64-w64-mingw32-objdump -p "$out/holvandrik-$version-windows-x64/holvandrik.com" | grep -q 'Subsystem.*(Windows CUI)' ||
    fail "holvandrik.com is not a terminal program"
  # The version in the programs' properties (the resource's UTF-16 text).
  for program in holvandrik.exe holvandrik.com s3m-render.exe; do
    strings -el "$out/holvandrik-$version-windows-x64/$program" >"$out/strings.txt"
    grep -qx "$version" "$out/strings.txt" && grep -qx ProductVersion "$out/strings.txt" ||
      fail "$program does not carry its version in its properties"
  done
  if grep -q 'DLL Name' "$out/pe.txt"; then
    others=$(grep 'DLL Name' "$out/pe.txt" | sed 's/.*DLL Name: //' | tr 'A-Z' 'a-z' |
      grep -v -E '^(kernel32|user32|gdi32|winmm|imm32|ole32|oleaut32|version|advapi32|setupapi|shell32|msvcrt|cfgmgr32|api-ms-win-.*)\.dll$' || true)
    [ -z "$others" ] || fail "holvandrik.exe needs DLLs that Windows does not have: $others"
  fi

  # The package: its files, its fields, lintian.
  deb=$out/a/holvandrik_${version}_amd64.deb
  dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | sort >"$out/deb.txt"
  { printf '%s\n' ./usr/bin/s3m-render ./usr/games/holvandrik ./usr/share/applications/holvandrik.desktop \
      ./usr/share/doc/holvandrik/changelog.gz ./usr/share/doc/holvandrik/copyright \
      ./usr/share/man/man1/s3m-render.1.gz ./usr/share/man/man6/holvandrik.6.gz
    for size in 16 22 24 32 48 64 128 256; do
      echo "./usr/share/icons/hicolor/${size}x$size/apps/holvandrik.png"
    done; } | sort >"$out/deb-expected.txt"
  cmp -s "$out/deb.txt" "$out/deb-expected.txt" || fail "the package holds: $(cat "$out/deb.txt")"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
  for dep in libsdl2-2.0-0 zlib1g libc6; do
    dpkg-deb -f "$deb" Depends | grep -q "$dep" || fail "the package does not depend on $dep"
  done
  [ "$(dpkg-deb -f "$deb" Recommends)" = ffmpeg ] || fail "the package does not recommend ffmpeg"
  if command -v lintian >/dev/null; then
    lintian --allow-root "$deb" >"$out/lintian.txt" 2>&1
    cat "$out/lintian.txt"
    ! grep -q '^E:' "$out/lintian.txt" || fail "lintian found errors"
  else
    echo "lintian is not installed: not run"
  fi ;;

install)
  build=$2 fixtures=$3 dist=$4 out=$5
  [ "$(id -u)" = 0 ] || { echo "skipped: installing into a chroot needs root"; exit 77; }
  command -v debootstrap >/dev/null || { echo "skipped: debootstrap is not installed"; exit 77; }
  deb=$(ls "$dist"/holvandrik_*_amd64.deb 2>/dev/null | head -1)
  mkdir -p "$out"
  [ -n "$deb" ] || { echo "FAILED: no package made (the archives test makes it)"; exit 1; }
  base=$build/dist-chroot.tar
  if [ ! -s "$base" ]; then
    rm -rf "$out/base"
    debootstrap --variant=minbase bookworm "$out/base" http://deb.debian.org/debian >"$out/debootstrap.log" 2>&1 ||
      { echo "FAILED: debootstrap: $(tail -3 "$out/debootstrap.log")"; exit 1; }
    tar -C "$out/base" -cf "$base.part" . && mv "$base.part" "$base"
    rm -rf "$out/base"
  fi
  root=$out/root
  rm -rf "$root"
  mkdir -p "$root"
  tar -C "$root" -xf "$base"
  cp "$deb" "$root/tmp/holvandrik.deb"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
  if ! chroot "$root" sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends /tmp/holvandrik.deb' >"$out/apt.log" 2>&1; then
    echo "FAILED: apt-get install: $(tail -5 "$out/apt.log")"
    exit 1
  fi
  chroot "$root" sh -c 'cd /tmp && /usr/games/holvandrik --headless && /usr/games/holvandrik --record x.hvraw && s3m-render --version' \
    >"$out/run.log" 2>&1 || fail "the installed show: $(tail -5 "$out/run.log")"
  [ "$(sha256sum "$root/tmp/x.hvraw" | cut -d' ' -f1)" = "$(golden show.hvraw "$fixtures")" ] ||
    fail "the installed show's record is not the golden one"
  [ -f "$root/usr/share/applications/holvandrik.desktop" ] || fail "no desktop entry installed"
  chroot "$root" dpkg -s holvandrik >/dev/null || fail "dpkg does not know the package"
  rm -rf "$root" ;;
*) echo "dist_test.sh: unknown case $1" >&2; exit 2 ;;
esac
[ $failures -eq 0 ] || exit 1
