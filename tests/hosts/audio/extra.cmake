# The output path's tests play modules they write with modmaker's module writer.
target_link_libraries(${test_target} PRIVATE oxl_modmaker)
