# artpng's tests read the PNGs it writes.
find_package(PNG REQUIRED)
target_link_libraries(${test_target} PRIVATE PNG::PNG)
add_dependencies(${test_target} artpng)
target_compile_definitions(${test_target} PRIVATE OXL_ARTPNG="$<TARGET_FILE:artpng>")
