# The terminal tests' child on a pseudo-terminal, shared as a source.
oxl_headers(bench_idle_cpu PRIVATE tests/terminal/pty_child.h)
