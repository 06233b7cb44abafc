# tavlo_add_test(NAME name SOURCES ... [LIBS ...] [GUI] [TIMEOUT seconds])
#
# One GoogleTest program per module, registered with CTest as one test. GUI tests link the
# shared Qt test main, which runs Qt on the offscreen platform. Test programs go to tests/ in
# the build tree so that bin/ holds only what a user runs.
#
# A test program runs the same under CTest as started by hand from any folder: the build's
# folders are compiled into it (tavlo/testing/locations.h), and its main gives it private
# settings, data and run-time folders (tavlo/testing/private_folders.h), so nothing lands in
# the home folder of whoever runs it. Each test has a time limit of its own, far above its
# real time of seconds, so that a hang fails in minutes and shows the test's output.
function(tavlo_add_test)
    cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(T_GUI)
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tavlo_gui_test_main GTest::gmock)
    else()
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tavlo_test_main GTest::gmock)
    endif()
    target_compile_definitions(${T_NAME} PRIVATE
        "TAVLO_TEST_BIN_DIR=\"${TAVLO_BIN_DIR}\""
        "TAVLO_TEST_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\""
        "TAVLO_TEST_BUILD_DIR=\"${CMAKE_BINARY_DIR}\"")
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
