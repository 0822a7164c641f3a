#!/usr/bin/env bash
# The libraries the Windows viewport-uv links statically -- zlib, libpng,
# libjpeg-turbo (with its SIMD code) and Assimp -- cross-built with the
# project's mingw-w64 toolchain from Debian's own source packages, Debian's
# patches applied.
#
#   scripts/windows-libraries.sh [--print-prefix]
#
# Built once per machine into
#   ${XDG_CACHE_HOME:-~/.cache}/qelvo_Korsalind/windows-libraries/<key>
# (QK_WINDOWS_LIBRARIES_CACHE overrides the folder above <key>); the key is a
# hash of the source versions below, the compilers' versions, the toolchain
# file and this script. The last line on stdout is that prefix. When it is
# already there nothing is fetched or built; --print-prefix only prints it.
#
# The sources come through a private sources list (the system's apt settings
# stay as they are) and are kept in the cache's sources/ folder: the archive
# drops superseded versions, and a kept .dsc rebuilds without it.
#
# Everything is built in a staging folder and renamed into place when whole,
# so an interrupted build never leaves a half prefix; a lock keeps two
# configures from building it at once.
set -euo pipefail

# All of it one function, read whole before it runs: an edit of this file
# during a build doesn't derail the running one.
main() {
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
toolchain=$root/cmake/toolchains/x86_64-w64-mingw32.cmake
triple=x86_64-w64-mingw32

# Debian 12's versions. The main suite's, not the security suite's: its
# source files aren't served by every mirror, and libpng's point release
# carries the same CVE fixes.
sources=(
  zlib=1:1.2.13.dfsg-1
  libpng1.6=1.6.39-2+deb12u5
  libjpeg-turbo=1:2.1.5-2
  assimp=5.2.5~ds0-1
)
suite=bookworm
# The importers of the formats the Linux tool's tests cover.
importers=(OBJ FBX GLTF PLY STL 3DS COLLADA LWO LWS)

say() { echo "windows-libraries: $*" >&2; }
die() { say "error: $*"; exit 1; }

cc=$(command -v $triple-gcc-posix) || die "no $triple-gcc-posix (scripts/setup.sh installs it)"
cxx=$(command -v $triple-g++-posix) || die "no $triple-g++-posix (scripts/setup.sh installs it)"

cache=${QK_WINDOWS_LIBRARIES_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qelvo_Korsalind/windows-libraries}
key=$({
  printf '%s\n' "${sources[@]}" "${importers[@]}"
  "$cc" --version | head -n 1
  "$cxx" --version | head -n 1
  cat "$toolchain" "$0"
} | sha256sum | cut -c1-16)
prefix=$cache/$key

if [[ ${1:-} == --print-prefix ]]; then
  echo "$prefix"
  exit 0
fi
[[ -f $prefix/versions.txt ]] && { echo "$prefix"; exit 0; }

for tool in cmake ninja nasm pkgconf apt-get dpkg-source patch; do
  command -v $tool >/dev/null || die "no $tool (scripts/setup.sh installs what scripts/packages.txt lists)"
done
[[ -f /usr/include/utf8cpp/utf8.h ]] || die "no /usr/include/utf8cpp/utf8.h (libutfcpp-dev; scripts/setup.sh installs it)"

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
# Another configure may have built it while this one waited.
[[ -f $prefix/versions.txt ]] && { echo "$prefix"; exit 0; }

started=$SECONDS
stage=$cache/.staging-$key-$$
rm -rf "$cache"/.staging-"$key"-*
# Installed here first; the absolute paths CMake's and pkg-config's files
# embed are put right before the rename.
S=$stage$prefix
mkdir -p "$S/lib/pkgconfig" "$S/include" "$stage/src" "$stage/build" "$stage/logs"
log=$stage/logs

step() {  # step NAME COMMAND...: the command's output goes to a log shown on failure
  local name=$1 t=$SECONDS
  shift
  say "$name"
  if ! "$@" >"$log/$name.log" 2>&1; then
    tail -n 40 "$log/$name.log" >&2
    die "$name failed (the whole log: rerun; it is kept only on failure at $log/$name.log)"
  fi
  say "$name: $((SECONDS - t)) s"
}
# Kept for inspection when a step fails.
trap '[[ $? -eq 0 ]] && rm -rf "$stage" || { cp -r "$log" "$cache/failed-logs-$key" 2>/dev/null; rm -rf "$stage"; }' EXIT

# ---- fetching ---------------------------------------------------------------

# The deb-src twins of the system's deb entries, one suite a line.
apt_private() {
  local apt=$cache/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  {
    if [[ -f /etc/apt/sources.list ]]; then
      sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list
    fi
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -f $f ]] || continue
      awk '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && enabled != "no")
            for (i = 1; i <= n; ++i)
              for (j = 1; j <= m; ++j)
                print "deb-src" (signed != "" ? " [signed-by=" signed "]" : "") " " uri[j] " " s[i] " " comps
          types = ""; enabled = ""; signed = ""; comps = ""; n = 0; m = 0
        }
        /^[[:space:]]*#/ { next }
        /^[[:space:]]*$/ { flush(); next }
        {
          field = tolower($1); sub(/:$/, "", field); $1 = ""; sub(/^ +/, "")
          if (field == "types") types = $0
          else if (field == "uris") m = split($0, uri, " ")
          else if (field == "suites") n = split($0, s, " ")
          else if (field == "components") comps = $0
          else if (field == "signed-by") signed = $0
          else if (field == "enabled") enabled = tolower($0)
        }
        END { flush() }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.list; do
      [[ -f $f ]] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
    done
  } | sort -u >"$apt/sources.list"
  apt-get -q -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root "$@"
}

mkdir -p "$cache/sources"
dsc_of() {  # the .dsc file name of PKG=[EPOCH:]VERSION
  local pkg=${1%%=*} version=${1#*=}
  echo "$cache/sources/${pkg}_${version#*:}.dsc"
}
missing=()
for s in "${sources[@]}"; do
  [[ -f $(dsc_of "$s") ]] || missing+=("$s")
done
if ((${#missing[@]})); then
  step fetch-index apt_private update
  (cd "$cache/sources" && step fetch-sources apt_private source --download-only -t $suite "${missing[@]}") ||
    die "fetching ${missing[*]} failed; if the archive no longer has these versions, set the current ones at the top of $0"
fi
for s in "${sources[@]}"; do
  pkg=${s%%=*}
  step "unpack-$pkg" dpkg-source --no-check -x "$(dsc_of "$s")" "$stage/src/$pkg"
done

# Assimp's Debian build links the system's Draco: the bundled copy is left
# out, and so is Draco-compressed glTF.
step assimp-without-draco patch -d "$stage/src/assimp" -R -p1 -i debian/patches/use-system-libdraco.patch

# ---- building -----------------------------------------------------------------

# The project's toolchain, with the staging prefix as one more root to find
# libraries in; nothing of the build machine's own libraries.
cat >"$stage/toolchain.cmake" <<EOF
include($toolchain)
list(APPEND CMAKE_FIND_ROOT_PATH "$S")
EOF
export PKG_CONFIG_LIBDIR=$S/lib/pkgconfig PKG_CONFIG_PATH=
jobs=${QK_JOBS:-2}
configure() {  # configure NAME SOURCE-DIR CMAKE-ARGS...
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$stage/build/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$stage/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$S" "$@"
}

# zlib: the .dfsg tarball lacks the DLL's resource file, so the static
# library alone, installed by hand.
zlib() {
  configure zlib "$stage/src/zlib" &&
    cmake --build "$stage/build/zlib" -j "$jobs" --target zlibstatic &&
    cp "$stage/build/zlib/libzlibstatic.a" "$S/lib/libz.a" &&
    cp "$stage/src/zlib/zlib.h" "$stage/build/zlib/zconf.h" "$S/include/"
}
step zlib zlib

# minizip for Assimp, from zlib's own contrib folder (Debian's assimp drops
# its copy and asks pkg-config for minizip).
minizip() {
  local src=$stage/src/zlib/contrib/minizip out=$stage/build/minizip
  mkdir -p "$out" "$S/include/minizip"
  for f in ioapi unzip zip; do
    "$cc" -O2 -I"$S/include" -c "$src/$f.c" -o "$out/$f.o" || return
  done
  "$triple-ar" rcs "$S/lib/libminizip.a" "$out"/*.o &&
    cp "$src"/{ioapi,unzip,zip}.h "$S/include/minizip/" &&
    cat >"$S/lib/pkgconfig/minizip.pc" <<EOF
prefix=$S
libdir=\${prefix}/lib
includedir=\${prefix}/include/minizip

Name: minizip
Description: Minizip zip file manipulation library
Version: 1.2.13
Libs: -L\${libdir} -lminizip -lz
Cflags: -I\${includedir}
EOF
}
step minizip minizip

libpng() {
  configure libpng "$stage/src/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
    -DZLIB_LIBRARY="$S/lib/libz.a" -DZLIB_INCLUDE_DIR="$S/include" &&
    cmake --build "$stage/build/libpng" -j "$jobs" && cmake --install "$stage/build/libpng"
}
step libpng libpng

# SIMD required: without nasm the build fails instead of quietly going slower.
libjpeg_turbo() {
  configure libjpeg-turbo "$stage/src/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm &&
    cmake --build "$stage/build/libjpeg-turbo" -j "$jobs" && cmake --install "$stage/build/libjpeg-turbo"
}
step libjpeg-turbo libjpeg_turbo

# Assimp: the importers above only, no exporters. Debian's tarball drops the
# bundled utf8cpp: its headers come from Debian's libutfcpp-dev, copied so
# that no other header of the build machine is in reach.
assimp() {
  mkdir -p "$stage/build/utf8cpp"
  cp -r /usr/include/utf8cpp/. "$stage/build/utf8cpp/"
  local flags=()
  for i in "${importers[@]}"; do flags+=("-DASSIMP_BUILD_${i}_IMPORTER=ON"); done
  configure assimp "$stage/src/assimp" "${flags[@]}" -DASSIMP_BUILD_ALL_IMPORTERS_BY_DEFAULT=OFF \
    -DASSIMP_BUILD_ALL_EXPORTERS_BY_DEFAULT=OFF -DASSIMP_NO_EXPORT=ON -DBUILD_SHARED_LIBS=OFF \
    -DASSIMP_BUILD_ZLIB=OFF -DASSIMP_BUILD_ASSIMP_TOOLS=OFF -DASSIMP_BUILD_TESTS=OFF -DASSIMP_BUILD_SAMPLES=OFF \
    -DASSIMP_BUILD_DOCS=OFF -DASSIMP_WARNINGS_AS_ERRORS=OFF -DASSIMP_IGNORE_GIT_HASH=ON \
    -DASSIMP_INJECT_DEBUG_POSTFIX=OFF -DASSIMP_BUILD_DRACO=OFF \
    -DZLIB_LIBRARY="$S/lib/libz.a" -DZLIB_INCLUDE_DIR="$S/include" \
    -DCMAKE_CXX_FLAGS="-isystem $stage/build/utf8cpp" -DCMAKE_C_FLAGS="-isystem $stage/build/utf8cpp" &&
    cmake --build "$stage/build/assimp" -j "$jobs" && cmake --install "$stage/build/assimp"
}
step assimp assimp

# ---- into place ---------------------------------------------------------------

# The installed CMake and pkg-config files name the staging folder: they
# name the final one instead (the prefix can't move once built).
grep -rlIF "$stage" "$S" | while read -r f; do
  sed -i "s|$stage||g" "$f"
done
{
  echo "# Built by scripts/windows-libraries.sh in $((SECONDS - started)) s"
  printf '%s\n' "${sources[@]}"
  echo "importers: ${importers[*]}"
  "$cc" --version | head -n 1
  "$cxx" --version | head -n 1
} >"$S/versions.txt"
mv "$S" "$prefix"
say "built $prefix in $((SECONDS - started)) s"
echo "$prefix"
}
main "$@"
