# tavlo_beside_programs(FILE...)
#
# Files the build puts into bin/ for the programs to find beside themselves (installation
# information, sample layouts, help): they are installed into the program folder at the same
# place relative to it. Programs and the bus library are installed by packaging/.
function(tavlo_beside_programs)
    set_property(GLOBAL APPEND PROPERTY TAVLO_BESIDE_PROGRAMS ${ARGN})
endfunction()
