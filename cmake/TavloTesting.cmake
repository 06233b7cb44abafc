# tavlo_add_test(NAME name SOURCES ... [LIBS ...] [GUI] [TIMEOUT seconds])
# tavlo_add_test(NAME name COMMAND command [arguments ...] [TIMEOUT seconds])
#
# Every test of the build is registered here, and so has a time limit (120 s unless TIMEOUT
# says otherwise): a test added with add_test elsewhere stops the configuration
# (tavlo_check_test_registration, at the end of the top folder). The COMMAND form is for a
# command that is not a test program, such as a script: one test of CTest named `name`.
#
# One GoogleTest program per module; each of its cases is a test of CTest of its own, named
# `<name>.<Suite>.<Case>` (`ctest -R '^manager_core_tests\.'` runs one program's cases), so
# that a failure or a hang names its case. GUI tests link the shared Qt test main, which runs
# Qt on the offscreen platform. Test programs go to tests/ in the build tree so that bin/ holds
# only what a user runs.
#
# A test program runs the same under CTest as started by hand from any folder: the build's
# folders are compiled into it (tavlo/testing/locations.h), and its main gives it private
# settings, data and run-time folders (tavlo/testing/private_folders.h), so nothing lands in
# the home folder of whoever runs it, and cases running at once in processes of their own
# share no folder. Each case has a time limit of its own, far above its real time of seconds
# (the slowest, the manager on an X server of its own, takes about 12 s on a loaded machine),
# so that a hang fails in minutes and shows the case's output.
#
# The cases are listed (--gtest_list_tests) when CTest runs, not when the program is built: a
# build then runs no test program, under the sanitizers neither, and a program that is not
# built (the sanitizer build makes only some) shows as one test `<name>_NOT_BUILT`. The list is
# made again when the program is newer than it.
include(GoogleTest)

function(tavlo_add_test)
    cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;COMMAND" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_property(GLOBAL APPEND PROPERTY TAVLO_REGISTERED_TESTS ${T_NAME})
    if(T_COMMAND)
        if(T_SOURCES OR T_LIBS OR T_GUI)
            message(FATAL_ERROR "tavlo_add_test(${T_NAME}): COMMAND takes no SOURCES, LIBS or GUI")
        endif()
        add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
        set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
        return()
    endif()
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
    # Listing the cases takes a program's start, which a loaded machine or the sanitizers
    # make slow. A parameterised case is named by its index, as GoogleTest names it (some
    # parameters print as raw bytes).
    gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_NAME}." NO_PRETTY_VALUES
                         DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# Fails the configuration when a test was added with add_test rather than tavlo_add_test, and so
# may run without a time limit. CTest knows the tests of each folder (its TESTS); the cases of
# the test programs are listed only when CTest runs, and take their limit from tavlo_add_test.
function(tavlo_check_test_registration)
    get_property(registered GLOBAL PROPERTY TAVLO_REGISTERED_TESTS)
    set(folders ${CMAKE_SOURCE_DIR})
    set(unregistered)
    while(folders)
        list(POP_FRONT folders folder)
        get_property(tests DIRECTORY ${folder} PROPERTY TESTS)
        foreach(test IN LISTS tests)
            if(NOT test IN_LIST registered)
                cmake_path(RELATIVE_PATH folder BASE_DIRECTORY ${CMAKE_SOURCE_DIR}
                           OUTPUT_VARIABLE shown)
                list(APPEND unregistered "${test} (${shown})")
            endif()
        endforeach()
        get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${below})
    endwhile()
    if(unregistered)
        list(JOIN unregistered ", " shown)
        message(FATAL_ERROR "tests added without tavlo_add_test, so without a time limit: ${shown}")
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tavlo_check_test_registration)
