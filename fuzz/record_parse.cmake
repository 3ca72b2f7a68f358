set(FUZZ_LIBS ondrel_record)
