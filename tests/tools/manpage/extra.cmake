# The man page's writer, the manpage tool's library.
target_link_libraries(${test_target} PRIVATE oxl_man_page)
