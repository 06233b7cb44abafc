# Debian's hardening flags (dpkg-buildflags): fortified functions, stack protector, full RELRO
# and immediate binding, as Debian builds its own packages. They join the warning settings
# above; optimisation and debug information stay with the build type.
#
# Not for debug builds (fortify needs optimisation, and warns without it) nor the sanitizer
# build (fortify's checked functions get in the way of AddressSanitizer's own).
option(TAVLO_DEBIAN_FLAGS "Build with Debian's hardening flags when dpkg-buildflags is there" ON)
find_program(TAVLO_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(TAVLO_DPKG_BUILDFLAGS)

if(TAVLO_DEBIAN_FLAGS AND TAVLO_DPKG_BUILDFLAGS AND NOT TAVLO_SANITIZE
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    # The value of one of dpkg-buildflags' variables, with every hardening feature on; an
    # administrator's DEB_*_APPEND and DEB_BUILD_MAINT_OPTIONS still count. The source path
    # stays in the objects (no -ffile-prefix-map or -fdebug-prefix-map): the work trees then
    # share one compiler cache, and the packaged programs are stripped of it anyway.
    function(tavlo_buildflags name out)
        set(options "hardening=+all reproducible=-fixfilepath,-fixdebugpath")
        string(APPEND options " $ENV{DEB_BUILD_MAINT_OPTIONS}")
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${options}"
                    ${TAVLO_DPKG_BUILDFLAGS} --get ${name}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(REMOVE_ITEM flags -g -O2)
        list(JOIN flags " " flags)
        set(${out} "${flags}" PARENT_SCOPE)
    endfunction()
    tavlo_buildflags(CPPFLAGS cppflags)
    tavlo_buildflags(CFLAGS cflags)
    tavlo_buildflags(CXXFLAGS cxxflags)
    tavlo_buildflags(LDFLAGS ldflags)
    string(APPEND CMAKE_C_FLAGS " ${cppflags} ${cflags}")
    string(APPEND CMAKE_CXX_FLAGS " ${cppflags} ${cxxflags}")
    foreach(kind EXE SHARED MODULE)
        string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${ldflags}")
    endforeach()
endif()
