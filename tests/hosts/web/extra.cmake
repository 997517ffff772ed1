# The web page's key table.
target_link_libraries(${test_target} PRIVATE oxl_page_keys)
