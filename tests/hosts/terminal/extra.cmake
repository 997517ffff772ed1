# The second terminal the renderer's output is replayed on: libvterm (found
# with the tests' other needs, tests/needs.cmake).
target_link_libraries(${test_target} PRIVATE PkgConfig::VTERM)
# The picture model undoes the kitty graphics protocol's zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(${test_target} PRIVATE ZLIB::ZLIB)
