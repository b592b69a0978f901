# Building the package from a copy of the source in another directory, for the checks that need
# a second build: the reproducibility check (tests/check_reproducible.sh) and the previous
# version of the upgrade checks (tools/panelpc/upgrade.sh). Sourced; needs bash.
#
#   copy_source SRC DIR        the source in SRC as it is in the checkout (committed or not,
#                              without what git ignores) into DIR, which is made anew
#   build_copy DIR CMAKE_ARGS  the package of DIR/source, built in DIR/build (only what the
#                              package holds, no tests); prints the path of the .deb

copy_source() {  # src dir
    local src=$1 dir=$2
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ -e "$src/.git" ]; then
        (cd "$src" && git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
            cpio -0 -pdm --quiet "$dir")
    else
        # A source without git (a tarball): everything but the build trees of ./run.
        (cd "$src" && find . \( -path './build' -o -path './build-*' -o -path './out' \) -prune -o \
            ! -type d -print0 | cpio -0 -pdm --quiet "$dir")
    fi
}

build_copy() {  # dir [cmake args...]
    local dir=$1
    shift
    cmake -S "$dir/source" -B "$dir/build" -G Ninja "$@" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
        >"$dir/configure.log" 2>&1 &&
        cmake --build "$dir/build" -j "${JOBS:-$(nproc)}" --target opdisplay-package-files \
            >"$dir/build.log" 2>&1 &&
        (cd "$dir/build" && cpack -G DEB >"$dir/cpack.log" 2>&1) ||
        { tail -n 30 "$dir"/*.log >&2; return 1; }
    ls "$dir"/build/cpack/opdisplay_*.deb
}
