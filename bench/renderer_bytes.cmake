# The tests' frames of the program's screens, shared as sources.
oxl_headers(bench_renderer_bytes PRIVATE tests/renderer/real_frames.h tests/renderer/screen_frames.h
  tests/support/reset.h)
