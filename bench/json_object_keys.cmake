set(BENCH_LIBS ondrel_utils)
