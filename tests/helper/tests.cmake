# ondrel-helper on a private bus: the test program starts its own dbus-daemon (with the
# configuration copied beside it) and the test helper below, which serves the demo bench bay
# with a fixed answer per action in place of polkit, or asks the stand-in polkit below.
set(TEST_LIBS ondrel_gui ondrel_cli ondrel_helper_client ondrel_helper_service ondrel_demo ondrel_emulator ondrel_core ondrel_utils ondrel_record)

add_executable(ondrel-test-helper ${area_dir}/server/main.cpp)
target_link_libraries(ondrel-test-helper PRIVATE ondrel_helper_service ondrel_demo ondrel_emulator ondrel_core)
ondrel_strict(ondrel-test-helper)
add_executable(ondrel-test-polkit ${area_dir}/polkit/main.cpp)
target_link_libraries(ondrel-test-polkit PRIVATE Qt5::DBus)
ondrel_strict(ondrel-test-polkit)
cmake_language(DEFER CALL add_dependencies test_helper ondrel-test-polkit)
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
# The boundary test checks that helper/service/README.md shows every method of the table.
cmake_language(DEFER CALL target_compile_definitions test_helper PRIVATE
               ONDREL_HELPER_README="${CMAKE_SOURCE_DIR}/helper/service/README.md")

# The helper's systemd unit, as installed, exposes at most 2.0 by systemd's own measure.
find_program(SYSTEMD_ANALYZE systemd-analyze REQUIRED)
add_test(NAME helper_unit_exposure
         COMMAND ${SYSTEMD_ANALYZE} security --offline=true --threshold=20 ${CMAKE_BINARY_DIR}/ondrel-helper.service)
