# Sourced by the scripts that build a tree. scripts/test builds the later
# stages' trees in the background while a stage's tests run, and make must
# never run twice at once in one tree: each build holds its tree's lock, and
# whoever comes second waits, then finds the tree built.

# build_lock DIR: holds DIR's lock until build_unlock.
build_lock() {
  mkdir -p "$1"
  exec {build_lock_fd}>>"$1/.build-lock"
  flock "$build_lock_fd"
}

build_unlock() {
  exec {build_lock_fd}>&-
}

# build_preset PRESET: configures and builds the CMake preset PRESET in its
# tree, build-PRESET, under that tree's lock.
build_preset() {
  local status
  build_lock "build-$1"
  cmake --preset "$1" && cmake --build --preset "$1" -j"$(nproc)"
  status=$?
  build_unlock
  return "$status"
}
