# The raster tests read the PNGs artpng writes.
find_package(PNG REQUIRED)
target_link_libraries(test_raster PRIVATE PNG::PNG)
add_dependencies(test_raster artpng)
target_compile_definitions(test_raster PRIVATE OXL_ARTPNG="$<TARGET_FILE:artpng>")
