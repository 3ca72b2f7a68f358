set(BENCH_LIBS ondrel_core ondrel_utils ondrel_record)
