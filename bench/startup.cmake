# It starts the built oxlview; forkpty is in libutil.
target_compile_definitions(bench_startup PRIVATE OXL_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(bench_startup PRIVATE util)
add_dependencies(bench_startup oxlview)
