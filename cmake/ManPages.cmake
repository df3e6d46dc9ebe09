# The man pages, made by cmake/manpages.py from what the programs and the
# core say of themselves (their --help texts, the task file's key table and
# the manual's key tables) and the hand-written parts in data/man/, then
# compressed as Debian wants them. linkvane-cli(1) and linkvane.lvt(5) go to
# the package linkvane-cli, linkvane(1) to linkvane.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
    message(STATUS "python3 not found: no man pages")
    return()
endif()

set(man_dir ${CMAKE_BINARY_DIR}/man)
set(man_script ${PROJECT_SOURCE_DIR}/cmake/manpages.py)
set(man_src ${PROJECT_SOURCE_DIR}/data/man)
set(bin_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

# linkvane_man_page(NAME SECTION COMPONENT DEPENDS... COMMAND ...): the page
# NAME.SECTION written by COMMAND, and its compressed copy installed.
function(linkvane_man_page name section component)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "DEPENDS;COMMAND")
    set(page ${man_dir}/${name}.${section})
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
        COMMAND ${arg_COMMAND} ${man_src}/${name}.${section}.in ${page}
        COMMAND gzip -9nf ${page}
        DEPENDS ${man_script} ${man_src}/${name}.${section}.in ${arg_DEPENDS}
        COMMENT "Man page ${name}(${section})" VERBATIM)
    add_custom_target(man_${name}_${section} ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

linkvane_man_page(linkvane-cli 1 cli
    DEPENDS linkvane-cli
    COMMAND ${Python3_EXECUTABLE} ${man_script} cli ${bin_dir})
linkvane_man_page(linkvane.lvt 5 cli
    DEPENDS linkvane-task-keys ${PROJECT_SOURCE_DIR}/data/Help/Linkvane.htm
    COMMAND ${Python3_EXECUTABLE} ${man_script} lvt $<TARGET_FILE:linkvane-task-keys>
        ${PROJECT_SOURCE_DIR}/data/Help/Linkvane.htm ${PROJECT_VERSION})
if(TARGET linkvane)
    linkvane_man_page(linkvane 1 gui
        DEPENDS linkvane
        COMMAND ${Python3_EXECUTABLE} ${man_script} window ${bin_dir})
endif()
