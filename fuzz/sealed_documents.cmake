set(FUZZ_LIBS ondrel_core ondrel_utils ondrel_record)
