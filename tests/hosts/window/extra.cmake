target_link_libraries(${test_target} PRIVATE oxl_window)
