# Its module is written with modmaker's module writer.
target_link_libraries(bench_volume_latency PRIVATE oxl_modmaker)
