# What the tests need beyond the program's own build, each found quietly with
# the Debian package that brings it (scripts/packages/test.txt installs them):
# the names of those not found go into oxl_missing_for_tests. GoogleTest and
# its mocks are two packages; libvterm is the second terminal the renderer's
# tests replay on (tests/hosts/terminal/extra.cmake).
set(oxl_missing_for_tests)
find_package(GTest QUIET)
if(NOT TARGET GTest::gtest_main)
  list(APPEND oxl_missing_for_tests libgtest-dev)
endif()
if(NOT TARGET GTest::gmock)
  list(APPEND oxl_missing_for_tests libgmock-dev)
endif()
pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
if(NOT VTERM_FOUND)
  list(APPEND oxl_missing_for_tests libvterm-dev)
endif()
