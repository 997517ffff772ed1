# The terminal tests' child on a pseudo-terminal, shared as a source.
oxl_headers(bench_audio_thread PRIVATE tests/terminal/pty_child.h)
