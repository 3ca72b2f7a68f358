# The command line's drive commands on the emulated bay; no widgets.
set(TEST_LIBS ondrel_cli ondrel_demo ondrel_emulator ondrel_core ondrel_utils ondrel_record)
