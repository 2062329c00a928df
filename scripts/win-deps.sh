#!/usr/bin/env bash
# Cross-builds the C libraries the Windows build links (zlib, libpng, libjpeg,
# expat) as static libraries, from Debian's own source packages, into
# build-win/deps/prefix. Debian's JUCE leaves its bundled copies out and Debian
# ships no mingw builds of them.
#
# The sources come through a private apt configuration inside the build tree
# (build-win/deps/apt): the machine's apt sources are never changed. Each package
# is unpacked in a folder of its own and moved into build-win/deps/src only when
# whole; a download that fails is reported with apt's output and tried once more.
# Runs once: a finished prefix is kept (delete build-win/deps to start again); a
# prefix left unfinished by an interrupted run is built again from nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
deps="$root/build-win/deps"
prefix="$deps/prefix"
host=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
# The same job count as every other build: CMAKE_BUILD_PARALLEL_LEVEL, or one per CPU.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

if [ -f "$prefix/.complete" ]; then
  exit 0
fi
rm -rf "$prefix" "$deps/build"

mkdir -p "$deps/apt/sources.list.d" "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial" "$deps/src" "$prefix"

# A deb-src entry for the release this machine runs, in the build tree.
cat > "$deps/apt/sources.list.d/debian-src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF

apt_opts=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$deps/apt/sources.list.d"
  -o "Dir::State::Lists=$deps/apt/lists"
  -o "Dir::Cache=$deps/apt/cache"
  -o "Dir::Cache::pkgcache="
  -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root"
  -o "Debug::NoLocking=1"
)

# Runs a step that goes to the network; when it fails, says which step and why
# (its exit status and output) and runs it once more after a pause.
retry_once() { # what, command...
  local what="$1" log rc attempt
  shift
  log=$(mktemp)
  for attempt in 1 2; do
    rc=0
    "$@" >"$log" 2>&1 || rc=$?
    if [ $rc -eq 0 ]; then rm -f "$log"; return 0; fi
    echo "win-deps: $what failed (exit status $rc, attempt $attempt of 2); its output:" >&2
    sed 's/^/  | /' "$log" >&2
    if [ $attempt -eq 1 ]; then echo "win-deps: once more in 10 s: $what" >&2; sleep 10; fi
  done
  rm -f "$log"
  return 1
}

# One source package, downloaded and unpacked in a folder of its own, then moved
# into src/ in one step: src/ holds only whole source trees.
fetch_source() { # package
  # (Called under ||, where set -e does not act: every step checks for itself.)
  local p="$1" work="$deps/src/.fetch-$1" tree
  rm -rf "$work" && mkdir -p "$work" || return 1
  (cd "$work" && apt-get -q "${apt_opts[@]}" source "$p") || return 1
  tree=$(ls -d "$work/$p"-*/ 2>/dev/null | head -n1)
  [ -n "$tree" ] || { echo "apt-get source $p unpacked no $p-<version> folder"; return 1; }
  tree="${tree%/}"
  rm -rf "$deps/src/$(basename "$tree")" && mv -T "$tree" "$deps/src/$(basename "$tree")" || return 1
  rm -rf "$work"
}

packages=(zlib libpng1.6 libjpeg-turbo expat)
missing=()
for p in "${packages[@]}"; do
  ls -d "$deps/src/$p"-*/ >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "win-deps: fetching the source packages ${missing[*]}"
  retry_once "updating the private source package lists (apt-get update)" \
    apt-get -q "${apt_opts[@]}" update
  for p in "${missing[@]}"; do
    retry_once "fetching the source package $p (apt-get source)" fetch_source "$p"
  done
fi

srcdir() { ls -d "$deps/src/$1"-*/ | head -n1; }

cmake_configure() { # source dir, build dir, extra args...
  local src="$1" bld="$2"; shift 2
  cmake -S "$src" -B "$bld" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@" >/dev/null
}
cmake_install() { # build dir
  cmake --build "$1" -j "$jobs" >/dev/null
  cmake --install "$1" >/dev/null
}
cmake_static() { cmake_configure "$@"; cmake_install "$2"; }

echo "win-deps: building static libraries into $prefix"

# zlib: its few C files compiled straight into libz.a (the Debian tree has no
# Windows makefile).
z="$(srcdir zlib)"
mkdir -p "$deps/build/zlib"
(cd "$deps/build/zlib" && for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback \
                                    inffast inflate inftrees trees uncompr zutil; do
   echo "ccache $host-gcc-posix -O2 -c $z/$c.c -o $c.o"
 done | xargs -P "$jobs" -I{} sh -c {}
 rm -f libz.a && $host-gcc-ar-posix rcs libz.a ./*.o)
install -d "$prefix/include" "$prefix/lib"
install -m 644 "$z/zlib.h" "$z/zconf.h" "$prefix/include/"
install -m 644 "$deps/build/zlib/libz.a" "$prefix/lib/"

zlib_args=(-DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a")

cmake_static "$(srcdir libpng1.6)" "$deps/build/png" "${zlib_args[@]}" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON

j="$(srcdir libjpeg-turbo)"
cmake_static "$j" "$deps/build/jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JAVA=OFF -DCMAKE_INSTALL_DOCDIR="$deps/build/jpeg/doc" \
  -DCMAKE_INSTALL_MANDIR="$deps/build/jpeg/man" -DCMAKE_INSTALL_BINDIR="$deps/build/jpeg/bin"
# The framework's JPEG loader reads the library's internal header too.
install -m 644 "$j/jpegint.h" "$prefix/include/"
# The framework includes jpeglib inside its own namespace after windows.h, so the
# header's "boolean unless rpcndr.h was read" test would leave it undeclared there.
sed -i 's/^#ifndef __RPCNDR_H__.*$/#if 1 \/* boolean always declared *\//' "$prefix/include/jconfig.h"
! grep -q '__RPCNDR_H__' "$prefix/include/jconfig.h"

cmake_configure "$(srcdir expat)/expat" "$deps/build/expat" -DEXPAT_SHARED_LIBS=OFF \
  -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
  -DEXPAT_BUILD_PKGCONFIG=ON
# Debian's security fixes test "XML_DTD == 1", as its autotools build defines it;
# the CMake configuration defines it empty.
sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$deps/build/expat/expat_config.h"
cmake_install "$deps/build/expat"

# Libraries linked by their bare names (-lpng16, -ljpeg, -lexpat, -lz).
[ -f "$prefix/lib/libpng16.a" ] || cp "$prefix"/lib/libpng16*.a "$prefix/lib/libpng16.a"
ls "$prefix"/lib/libexpat*.a >/dev/null
[ -f "$prefix/lib/libexpat.a" ] || cp "$(ls "$prefix"/lib/libexpat*.a | head -n1)" "$prefix/lib/libexpat.a"

touch "$prefix/.complete"
echo "win-deps: done"
