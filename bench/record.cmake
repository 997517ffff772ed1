target_link_libraries(bench_record PRIVATE oxl_record)
# The player's sound as the tests take it.
