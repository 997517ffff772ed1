# The second terminal the renderer's output is replayed on: libvterm (found
# with the tests' other needs, tests/needs.cmake).
target_link_libraries(${test_target} PRIVATE PkgConfig::VTERM)
