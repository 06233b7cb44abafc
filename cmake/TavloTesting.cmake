# tavlo_add_test(NAME name SOURCES ... [LIBS ...] [GUI] [ENV VAR=value ...])
#
# One GoogleTest program per module, registered with CTest as one test. GUI tests link the
# shared Qt test main, which runs Qt on the offscreen platform. Test programs go to tests/ in
# the build tree so that bin/ holds only what a user runs. Settings and data a test does not
# place itself land in the build tree's test-home/, never in the home folder of whoever runs it.
function(tavlo_add_test)
    cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(T_GUI)
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tavlo_gui_test_main GTest::gmock)
    else()
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TAVLO_BIN_DIR=${TAVLO_BIN_DIR};TAVLO_SOURCE_DIR=${CMAKE_SOURCE_DIR};XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/config;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/data;${T_ENV}")
endfunction()
