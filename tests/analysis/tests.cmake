# The analysis archive, its reading with ondrel-cli and the Analysis panel on the emulated bay.
set(TEST_LIBS ondrel_gui ondrel_cli ondrel_demo ondrel_emulator ondrel_core ondrel_utils ondrel_record OpenSSL::Crypto)
