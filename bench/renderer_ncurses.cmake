# The tests' frames of the program's screens, shared as sources.
oxl_headers(bench_renderer_ncurses PRIVATE tests/renderer/real_frames.h
  tests/renderer/screen_frames.h)
