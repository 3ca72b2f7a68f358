set(FUZZ_LIBS ondrel_utils)
