#!/usr/bin/env bash
# The installed tree as an outside developer meets it:
#
#     install_test.sh <build-dir> <libdir> <client.c> <cc> [cc flags...]
#
# installs <build-dir> into a temporary prefix, moves the prefix elsewhere and
# checks there that the programs, libzanb.so (SONAME with the pkg-config
# version), the simulated runtime's libraries, zanb.h and zanb.pc are in place;
# that every installed program and library carries only $ORIGIN-relative
# RUNPATHs and finds all its libraries without LD_LIBRARY_PATH; that an
# installed program runs; and that <client.c>, copied into a folder of its own,
# builds with `<cc> [flags] client.c $(pkg-config --cflags --libs zanb)` and
# passes its checks. <libdir> is the library folder relative to the prefix.
# Prints what fails and exits 1.
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 <build-dir> <libdir> <client.c> <cc> [cc flags...]" >&2
  exit 2
fi
build=$1 libdir_rel=$2 client_src=$3
shift 3
cc_command=("$@")

work=$(mktemp -d "${TMPDIR:-/tmp}/trel-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH

fail() {
  echo "install_test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$work/installed" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install fails"; }
mv "$work/installed" "$work/moved"
prefix=$work/moved
libdir=$prefix/$libdir_rel

for file in bin/codesrv bin/progbld bin/progrun bin/immotool bin/flashsrv bin/installer \
            "$libdir_rel/libapi32.so" "$libdir_rel/libcindrel.so" "$libdir_rel/libzanb.so" \
            include/zanb.h "$libdir_rel/pkgconfig/zanb.pc"; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done

export PKG_CONFIG_PATH=$libdir/pkgconfig
version=$(pkg-config --modversion zanb) || fail "pkg-config does not find zanb in $PKG_CONFIG_PATH"
soname=$(readelf -d "$libdir/libzanb.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libzanb.so.${version%%.*}" ] || fail "libzanb.so has the SONAME '$soname' (version $version)"
[ -e "$libdir/$soname" ] || fail "$soname is not installed"
[ -e "$libdir/libzanb.so.$version" ] || fail "libzanb.so.$version is not installed"

# Every installed ELF file: RUNPATH entries only relative to $ORIGIN (an
# absolute entry would reach back into the build tree, which still exists), and
# every library it needs found in the moved tree or the system.
for file in "$prefix"/bin/* "$libdir"/*.so*; do
  [ -L "$file" ] && continue
  runpath=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  IFS=: read -r -a entries <<<"$runpath"
  for entry in "${entries[@]}"; do
    case $entry in
      '$ORIGIN' | '$ORIGIN/'*) ;;
      *) fail "${file#"$prefix"/} has the RUNPATH entry '$entry'" ;;
    esac
  done
  missing=$(ldd "$file" | grep 'not found' || true)
  [ -z "$missing" ] || fail "${file#"$prefix"/} does not find: $missing"
done

# An installed program that needs the simulated runtime starts from the moved
# tree (in a folder of its own: programs write their logs where they run).
mkdir "$work/run"
output=$(cd "$work/run" && "$prefix/bin/progrun" -V 2>&1 || true)
case $output in
  *"PROGRUN V"*) ;;
  *) fail "bin/progrun -V does not start: $output" ;;
esac

# The outside program: its source alone in a folder, zanb.h and libzanb.so from
# the moved tree through pkg-config only. It runs with the tree's library folder
# as the loader's path, as a program does whose tree is not a system folder.
mkdir "$work/client"
cp "$client_src" "$work/client/client.c"
read -r -a pkg_flags <<<"$(pkg-config --cflags --libs zanb)"
(cd "$work/client" && "${cc_command[@]}" client.c "${pkg_flags[@]}" -o client) || fail "client.c does not build"
output=$(cd "$work/client" && LD_LIBRARY_PATH=$libdir ./client 2>&1) || fail "the client fails: $output"
case $output in
  *"all checks passed"*) ;;
  *) fail "the client does not pass its checks: $output" ;;
esac
echo "install_test: libzanb $version installed, moved, and used by a C program built with pkg-config"
