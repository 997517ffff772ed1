# The tests' own packages are found at configure time: where some are
# missing, a plain configure (make run's) goes on without the tests and names
# them in one line; one that must test (OXL_REQUIRE_TESTS, make's test
# targets) stops and names them. The packages are hidden here, never removed:
# GoogleTest by CMake's switch for it, libvterm by a pkg-config folder that
# holds every .pc file of this machine's but vterm's.
set -u
source_dir=$(realpath "$2")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/oxl-packages.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

mkdir "$tmp/pc"
for dir in $(pkg-config --variable pc_path pkg-config | tr ':' ' '); do
  for pc in "$dir"/*.pc; do
    [[ -e $pc && ${pc##*/} != vterm.pc && ! -e $tmp/pc/${pc##*/} ]] && ln -s "$pc" "$tmp/pc/"
  done
done

# configure NAME [ENV=VALUE...] -- CMAKE-ARGUMENTS...: status and output in $out.
configure() {
  local name=$1 envs=()
  shift
  while [[ $1 != -- ]]; do envs+=("$1"); shift; done
  shift
  status=0
  out=$(env "${envs[@]}" cmake -S "$source_dir" -B "$tmp/$name" -G Ninja \
    -DOXL_BUILD_BENCHMARKS=OFF "$@" 2>&1) || status=$?
}

# One case a row: how the packages are hidden, OXL_REQUIRE_TESTS, the
# packages named missing.
while IFS='|' read -r name hide require missing; do
  case $hide in
    gtest) envs=() args=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON) ;;
    vterm) envs=("PKG_CONFIG_LIBDIR=$tmp/pc") args=() ;;
  esac
  configure "$name" "${envs[@]}" -- "${args[@]}" "-DOXL_REQUIRE_TESTS=$require"
  if [[ $require == OFF ]]; then
    [[ $status == 0 ]] || fail "$name: the configure failed: $(tail -n 5 <<<"$out")"
    grep -qxF -- "-- Not installed: $missing; the tests are left out (make test installs them)" <<<"$out" ||
      fail "$name: no line naming $missing: $(grep -i 'not installed\|not found' <<<"$out")"
    grep -q 'add_test\|tests/CMakeFiles' "$tmp/$name/build.ninja" &&
      fail "$name: the tests are still in the build"
  else
    [[ $status != 0 ]] || fail "$name: the configure went on without $missing"
    grep -qF "the tests need packages that are not installed: $missing" <<<"$out" ||
      fail "$name: the failure does not name $missing: $(grep -A2 'CMake Error' <<<"$out")"
  fi
  rm -rf "${tmp:?}/$name"
done <<'CASES'
gtest-run|gtest|OFF|libgtest-dev libgmock-dev
gtest-test|gtest|ON|libgtest-dev libgmock-dev
vterm-run|vterm|OFF|libvterm-dev
vterm-test|vterm|ON|libvterm-dev
CASES
echo PASS
