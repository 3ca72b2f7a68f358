set(TEST_LIBS ondrel_utils)
