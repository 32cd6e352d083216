# tarvin_add_test(NAME name SOURCES ... [LIBS ...] [GUI])
# One executable per test file, run by CTest under the offscreen platform
# and a fixed locale, so the results do not depend on the desktop.
# Tests never touch the real home directory: the per-user key, known hosts
# and settings they make land in the build tree.
set(TARVIN_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")
file(MAKE_DIRECTORY "${TARVIN_TEST_HOME}/.config")

function(tarvin_add_test)
    cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE tarvin_testsupport ${T_LIBS} GTest::gtest GTest::gmock)
    if(T_GUI)
        target_link_libraries(${T_NAME} PRIVATE tarvin_shell tarvin_gui_main)
    else()
        target_link_libraries(${T_NAME} PRIVATE tarvin_core_main)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES
        TIMEOUT 600
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LANG=C.UTF-8;TZ=Europe/Warsaw;TARVIN_TEST=1;HOME=${TARVIN_TEST_HOME};XDG_CONFIG_HOME=${TARVIN_TEST_HOME}/.config")
endfunction()
