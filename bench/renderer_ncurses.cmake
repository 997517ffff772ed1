# Everything that touches curses.h stays in its own translation unit.
target_sources(bench_renderer_ncurses PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/ncurses_counter.cpp)
# Its header, and the tests' frames of the program's screens, shared as sources.
