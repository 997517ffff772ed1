# The layouts are made by the tests themselves: ZIPs and tars through libarchive.
target_link_libraries(${test_target} PRIVATE PkgConfig::LIBARCHIVE)
