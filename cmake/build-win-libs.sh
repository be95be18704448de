#!/usr/bin/env bash
# Builds the libraries --archives reads with (libarchive, liblhasa, libbz2,
# liblzma) and the one --hash digests with (libnettle) for the Windows build,
# from Debian's own sources, static, with the MinGW-w64 toolchain of
# cmake/mingw-w64.cmake; zlib is Debian's libz-mingw-w64-dev. Prints the install prefix for -DPAKSNIFF_WIN_LIBS:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DPAKSNIFF_WIN_LIBS="$(cmake/build-win-libs.sh)"
#   cmake/build-win-libs.sh [CACHE]   (CACHE: build-win-libs in the source tree)
#
# The sources are the versions the Linux build links, as dpkg says
# (libarchive-dev, liblhasa-dev, libbz2-dev, liblzma-dev, nettle-dev); a version the
# mirror no longer has is replaced by the newest it offers for this release,
# and the script says so. They are fetched with `apt-get source` through a
# private sources list, lists and cache under CACHE/apt: the machine's apt
# configuration is read for nothing but its proxy settings and never
# changed. The result lands in CACHE/<key>/install, the key made of the
# wanted versions; a later run with the same versions only prints it.
# Everything but the prefix goes to standard error; each step's output is
# kept in CACHE/<key>/logs.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
cache="$(realpath -m "${1:-$root/build-win-libs}")"
jobs="${PAKSNIFF_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# Raised whenever the way the libraries are built changes, so a cache built
# the old way is not taken.
recipe=1

say() { echo "build-win-libs: $*" >&2; }
die() { say "$*"; exit 1; }

# The source packages and the -dev packages whose versions pin them.
sources=(bzip2 xz-utils lhasa libarchive nettle)
declare -A dev_package=([bzip2]=libbz2-dev [xz-utils]=liblzma-dev [lhasa]=liblhasa-dev
  [libarchive]=libarchive-dev [nettle]=nettle-dev)
declare -A wanted
key=""
for source in "${sources[@]}"; do
  version="$(dpkg-query -W -f='${source:Version}' "${dev_package[$source]}" 2>/dev/null || true)"
  [ -n "$version" ] || die "${dev_package[$source]} is not installed, so the version to build is unknown (Debian: apt-get install ${dev_package[$source]})"
  wanted[$source]="$version"
  key+="${source}_${version}-"
done
key="$(printf '%s' "${key}r${recipe}" | tr -c 'A-Za-z0-9.+~_-' '_')"
dir="$cache/$key"
prefix="$dir/install"

if [ -f "$prefix/.built" ]; then
  say "cached: $prefix"
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# One build of a key at a time; a run that waited finds it built.
exec 9>"$cache/$key.lock"
flock 9
if [ -f "$prefix/.built" ]; then
  echo "$prefix"
  exit 0
fi

started=$SECONDS
triplet=x86_64-w64-mingw32
cc="$(command -v $triplet-gcc-posix || command -v $triplet-gcc || true)"
[ -n "$cc" ] || die "no MinGW-w64 C compiler (Debian: apt-get install g++-mingw-w64-x86-64-posix)"
ar="$(command -v $triplet-ar)" || die "no $triplet-ar (Debian: binutils-mingw-w64-x86-64)"
zlib="$("$cc" -print-file-name=libz.a)"
[ -f "$zlib" ] || die "no zlib for MinGW-w64 (Debian: apt-get install libz-mingw-w64-dev)"
command -v dpkg-source >/dev/null || die "apt-get source needs dpkg-source (Debian: apt-get install dpkg-dev)"
cflags="-O2 -DNDEBUG"

rm -rf "$dir"
mkdir -p "$dir/logs" "$dir/src" "$dir/build" "$prefix/lib/pkgconfig" "$prefix/include"
logs="$dir/logs"

# Runs a step with its output in a log; on failure shows the log's end.
step() {
  local log="$logs/$1.log"
  shift
  if ! "$@" >>"$log" 2>&1; then
    say "failed: $*"
    tail -n 40 "$log" >&2
    say "(all of it in $log)"
    exit 1
  fi
}

# --- the sources, through a private apt ---------------------------------
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[ -n "$codename" ] || die "/etc/os-release names no Debian release"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
EOF
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=$(id -un)"
)
say "fetching the sources for Debian $codename"
step apt apt-get "${apt_options[@]}" -q update

declare -A built
declare -A source_dir
for source in "${sources[@]}"; do
  want="${wanted[$source]}"
  offered="$(apt-cache "${apt_options[@]}" showsrc "$source" 2>/dev/null | sed -n 's/^Version: //p')"
  [ -n "$offered" ] || die "the mirror has no source of $source for $codename"
  take=""
  if grep -qxF -- "$want" <<<"$offered"; then
    take="$want"
  else
    for version in $offered; do
      if [ -z "$take" ] || dpkg --compare-versions "$version" gt "$take"; then take="$version"; fi
    done
    say "note: $source $want (the version ${dev_package[$source]} is) is not on the mirror; building $take"
  fi
  built[$source]="$take"
  (cd "$dir/src" && step "source-$source" apt-get "${apt_options[@]}" -q source "$source=$take")
  upstream="${take#*:}"
  upstream="${upstream%-*}"
  source_dir[$source]="$dir/src/$source-$upstream"
  [ -d "${source_dir[$source]}" ] || die "apt-get source left no $source-$upstream in $dir/src"
done

# A toolchain file for the libraries' own CMake builds: the project's, with
# the libraries built so far found in the prefix, zlib's static library
# chosen over its DLL, and no Wine for configure checks (they build programs
# but run none; the one that would run is answered beforehand).
toolchain="$dir/build/toolchain.cmake"
cat >"$toolchain" <<EOF
include("$root/cmake/mingw-w64.cmake")
set(CMAKE_CROSSCOMPILING_EMULATOR "")
list(APPEND CMAKE_FIND_ROOT_PATH "$prefix")
set(ZLIB_USE_STATIC_LIBS ON)
EOF

# --- bzip2: its Makefile builds the library from these files -------------
say "building bzip2 ${built[bzip2]}"
src="${source_dir[bzip2]}"
out="$dir/build/bzip2"
mkdir -p "$out"
objects=()
for name in blocksort huffman crctable randtable compress decompress bzlib; do
  step bzip2 "$cc" $cflags -D_FILE_OFFSET_BITS=64 -c "$src/$name.c" -o "$out/$name.o"
  objects+=("$out/$name.o")
done
step bzip2 "$ar" rcs "$prefix/lib/libbz2.a" "${objects[@]}"
install -m 644 "$src/bzlib.h" "$prefix/include/"

# --- xz-utils: liblzma alone (no getopt_long, so no xz or xzdec) ----------
say "building xz-utils ${built[xz-utils]} (liblzma)"
src="${source_dir[xz-utils]}"
out="$dir/build/xz"
step xz cmake -S "$src" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$cflags" \
  -DBUILD_SHARED_LIBS=OFF -DHAVE_GETOPT_LONG=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
step xz cmake --build "$out" -j "$jobs" --target liblzma
step xz cmake --install "$out" --component liblzma_Development

# --- lhasa: the library's sources as its lib/Makefile.am lists them -------
say "building lhasa ${built[lhasa]} (liblhasa)"
src="${source_dir[lhasa]}"
out="$dir/build/lhasa"
mkdir -p "$out"
objects=()
for file in $(sed -n '/^SRC *=/,/^$/p' "$src/lib/Makefile.am" | grep -o '[A-Za-z0-9_]*\.c'); do
  step lhasa "$cc" $cflags -Wall -c "$src/lib/$file" -o "$out/${file%.c}.o"
  objects+=("$out/${file%.c}.o")
done
[ ${#objects[@]} -gt 0 ] || die "lhasa's lib/Makefile.am lists no sources"
step lhasa "$ar" rcs "$prefix/lib/liblhasa.a" "${objects[@]}"
mkdir -p "$prefix/include/liblhasa-1.0"
install -m 644 "$src"/lib/public/*.h "$prefix/include/liblhasa-1.0/"
lhasa_version="${built[lhasa]#*:}"
sed -e "s|@prefix@|$prefix|" -e 's|@exec_prefix@|${prefix}|' -e 's|@libdir@|${exec_prefix}/lib|' \
  -e 's|@includedir@|${prefix}/include|' -e "s|@PACKAGE_VERSION@|${lhasa_version%-*}|" \
  "$src/liblhasa.pc.in" >"$prefix/lib/pkgconfig/liblhasa.pc"

# --- libarchive: the static library and its readers' dependencies only ----
# Its writers are part of the one library (the build has no switch for
# them); a static link takes only the objects the readers use.
say "building libarchive ${built[libarchive]}"
src="${source_dir[libarchive]}"
out="$dir/build/libarchive"
off=()
for option in TAR CPIO CAT TEST INSTALL OPENSSL MBEDTLS NETTLE CNG LIBB2 LZ4 LZO ZSTD \
    LIBXML2 EXPAT PCREPOSIX LIBGCC XATTR ACL ICONV WERROR; do
  off+=("-DENABLE_$option=OFF")
done
# ZLIB_WINAPI_EXITCODE: the one check that would run a program (is zlib
# built with the WINAPI calling convention? Debian's is not).
step libarchive cmake -S "$src" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$cflags" "${off[@]}" \
  -DENABLE_ZLIB=ON -DENABLE_BZip2=ON -DENABLE_LZMA=ON -DPOSIX_REGEX_LIB=NONE -DZLIB_WINAPI_EXITCODE=1 \
  -DCMAKE_INSTALL_PREFIX="$prefix"
for library in Z BZ2 LZMA; do
  grep -q "^#define HAVE_LIB$library 1" "$out/config.h" \
    || die "libarchive's configure did not find lib${library,,}: see $logs/libarchive.log"
done
step libarchive cmake --build "$out" -j "$jobs" --target archive_static
install -m 644 "$out/libarchive/libarchive_static.a" "$prefix/lib/libarchive.a"
install -m 644 "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$prefix/include/"
sed -e "s|^prefix=.*|prefix=$prefix|" "$out/build/pkgconfig/libarchive.pc" >"$prefix/lib/pkgconfig/libarchive.pc"

# --- nettle: libnettle alone (the hashes; no libhogweed, so no GMP) -------
# C only: its assembly goes through m4, and the digests are the same
# without it. The install targets named build the library, its headers and
# nettle.pc, never the tools, tests or examples that `make all` adds.
say "building nettle ${built[nettle]} (libnettle)"
src="${source_dir[nettle]}"
out="$dir/build/nettle"
mkdir -p "$out"
(cd "$out" && step nettle "$src/configure" --build="$("$src/config.guess")" --host=$triplet \
  CC="$cc" AR="$ar" CFLAGS="$cflags" --prefix="$prefix" --libdir="$prefix/lib" \
  --enable-static --disable-shared --disable-public-key --disable-assembler \
  --disable-documentation --disable-openssl)
step nettle make -C "$out" -j "$jobs" install-static install-headers install-pkgconfig
[ -f "$prefix/lib/libnettle.a" ] && [ -f "$prefix/lib/pkgconfig/nettle.pc" ] \
  || die "nettle's build installed no libnettle.a or nettle.pc: see $logs/nettle.log"

{
  echo "# Built by cmake/build-win-libs.sh with $("$cc" --version | head -n 1)"
  for source in "${sources[@]}"; do
    echo "$source ${built[$source]} (wanted ${wanted[$source]})"
  done
  echo "zlib: $zlib ($(dpkg-query -W -f='${Package} ${Version}' libz-mingw-w64-dev 2>/dev/null || echo '?'))"
} >"$prefix/versions.txt"
rm -rf "$dir/src" "$dir/build"
touch "$prefix/.built"
say "built in $((SECONDS - started)) s: $prefix"
echo "$prefix"
