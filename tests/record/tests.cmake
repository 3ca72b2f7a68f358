set(TEST_LIBS ondrel_record)
