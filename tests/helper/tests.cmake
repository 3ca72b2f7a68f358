# ondrel-helper on a private bus: the test program starts its own dbus-daemon (with the
# configuration copied beside it) and the test helper below, which serves the demo bench bay
# with a fixed answer per action in place of polkit.
set(TEST_LIBS ondrel_gui ondrel_cli ondrel_helper_core ondrel_demo ondrel_emulator ondrel_core ondrel_utils ondrel_record)

add_executable(ondrel-test-helper ${area_dir}/server/main.cpp)
target_link_libraries(ondrel-test-helper PRIVATE ondrel_helper_core ondrel_demo ondrel_emulator ondrel_core)
ondrel_strict(ondrel-test-helper)
configure_file(${area_dir}/test_bus.conf ${CMAKE_CURRENT_BINARY_DIR}/helper_test_bus.conf COPYONLY)
cmake_language(DEFER CALL add_dependencies test_helper ondrel-test-helper)

# The bus policy and the polkit policy against their DTDs (the bus DTD as dbus-daemon reads
# policies today, see busconfig.dtd).
find_program(XMLLINT xmllint REQUIRED)
add_test(NAME helper_bus_policy_xml
         COMMAND ${XMLLINT} --noout --dtdvalid ${area_dir}/busconfig.dtd
                 ${CMAKE_SOURCE_DIR}/helper/data/org.ondrel.Helper1.conf)
add_test(NAME helper_polkit_policy_xml
         COMMAND ${XMLLINT} --noout --dtdvalid /usr/share/polkit-1/policyconfig-1.dtd
                 ${CMAKE_SOURCE_DIR}/helper/data/org.ondrel.helper.policy)
