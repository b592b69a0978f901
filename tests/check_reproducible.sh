#!/usr/bin/env bash
# Checks that the package is reproducible: a second build of the same source in another
# directory (another path, of another length) gives a byte-identical .deb. Where they differ it
# names the members that differ and why (tests/compare_debs.py).
#
#   tests/check_reproducible.sh PACKAGE.deb -- CMAKE_ARGS...
#       builds the source once more as the package was built (CMAKE_ARGS, those of its build)
#       and compares the two packages
#   tests/check_reproducible.sh --trial path|time -- CMAKE_ARGS...
#       shows that the check finds a build path or a build time put into a program: two builds
#       of the source with the fault in main.cpp (path: __FILE__ without the build's prefix
#       maps; time: __DATE__ and __TIME__), which must differ
#
# The commit the first package names (opdisplay --version) is handed to the second build, whose
# copy of the source has no git checkout. REPRO_WORK names the work directory (default a new
# one under /tmp, removed at the end). Prints "ok ..." or "FAIL ..." with the reasons, and
# "reproducible: N passed, N failed"; exit status 1 when the check failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
deb="" trial=""
case "${1:-}" in
    --trial) trial=${2:?--trial path or time}; shift 2 ;;
    -*|"") echo "usage: check_reproducible.sh PACKAGE.deb|--trial path|time -- CMAKE_ARGS..." >&2; exit 2 ;;
    *) deb=$(realpath "$1"); shift ;;
esac
[ "${1:-}" = "--" ] && shift
cmake_args=("$@")

work=${REPRO_WORK:-}
if [ -z "$work" ]; then
    work=$(mktemp -d /tmp/opdisplay-repro.XXXXXX)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"

# shellcheck source=../tools/repo/build-copy.sh
. "$src/tools/repo/build-copy.sh"

# With a trial, the fault put into the copy of the source in DIR.
put_fault() {  # dir
    local dir=$1
    case "$trial" in
        path)
            # A build path: __FILE__ as the compiler sees it, without the maps of the packaged
            # build (cmake/harden.cmake).
            sed -i '/-ffile-prefix-map=/d' "$dir/cmake/harden.cmake"
            printf '\n[[gnu::used]] const char kTrialBuiltFrom[] = "built from " __FILE__;\n' \
                >>"$dir/src/app/main.cpp" ;;
        time)
            # A build time: __DATE__ and __TIME__, past the warning Debian's flags give for them
            # (-Wdate-time), as a build that leaves those flags out would take them.
            printf '\n[[gnu::used]] const char kTrialBuiltAt[] = "built at " __DATE__ " " __TIME__;\n' \
                >>"$dir/src/app/main.cpp"
            printf '\nset_source_files_properties(src/app/main.cpp PROPERTIES COMPILE_OPTIONS -Wno-date-time)\n' \
                >>"$dir/CMakeLists.txt" ;;
        "") ;;
        *) echo "check_reproducible: no trial '$trial' (path or time)" >&2; return 1 ;;
    esac
}

# The package of the source built in DIR; prints its path.
build_package() {  # dir [cmake args...]
    local dir=$1; shift
    copy_source "$src" "$dir/source" && put_fault "$dir/source" &&
        build_copy "$dir" "${cmake_args[@]}" "$@"
}

# The commit the package was built from, as its display says it (empty: none).
commit_of() {  # PACKAGE.deb
    rm -rf "$work/first"
    mkdir -p "$work/first"
    dpkg-deb -x "$1" "$work/first"
    "$work/first/usr/bin/opdisplay" --version | sed -n "s/.* (commit \\([^)]*\\))$/\\1/p"
}

t0=$(date +%s)
if [ -n "$trial" ]; then
    # Two directories whose names differ in length too, as two build machines' would.
    a=$(build_package "$work/one") || { echo "FAIL the first trial build"; echo "reproducible: 0 passed, 1 failed"; exit 1; }
    # A second apart at least, so that a time put into a program differs.
    sleep 1
    b=$(build_package "$work/the-second") || { echo "FAIL the second trial build"; echo "reproducible: 0 passed, 1 failed"; exit 1; }
    what="two builds with a build $trial in opdisplay"
else
    commit=$(commit_of "$deb")
    a=$deb
    b=$(build_package "$work/second-build-elsewhere" -DOPDISPLAY_COMMIT="$commit") ||
        { echo "FAIL the second build"; echo "reproducible: 0 passed, 1 failed"; exit 1; }
    what="a second build of ${commit:-the source (no commit)} in $work"
fi
t1=$(date +%s)
if python3 "$here/compare_debs.py" "$a" "$b" >"$work/why" 2>&1; then
    echo "ok   $what gives the same package: $(cat "$work/why") ($((t1 - t0)) s)"
    echo "reproducible: 1 passed, 0 failed"
    exit 0
fi
echo "FAIL $what gives another package ($((t1 - t0)) s):"
sed 's/^/     /' "$work/why"
echo "reproducible: 0 passed, 1 failed"
exit 1
