# The bash and zsh completions of linkvane-cli, made by cmake/completions.py
# from the program's --help texts, installed with the package linkvane-cli.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
    message(STATUS "python3 not found: no shell completions")
    return()
endif()

set(completion_dir ${CMAKE_BINARY_DIR}/completions)
set(completion_script ${PROJECT_SOURCE_DIR}/cmake/completions.py)
foreach(shell IN ITEMS bash zsh)
    if(shell STREQUAL "bash")
        set(file ${completion_dir}/linkvane-cli)
        set(destination ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
    else()
        set(file ${completion_dir}/_linkvane-cli)
        set(destination ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
    endif()
    add_custom_command(OUTPUT ${file}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${completion_dir}
        COMMAND ${Python3_EXECUTABLE} ${completion_script} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
            ${shell} ${file}
        DEPENDS ${completion_script} linkvane-cli
        COMMENT "Shell completion (${shell}) of linkvane-cli" VERBATIM)
    add_custom_target(completion_${shell} ALL DEPENDS ${file})
    install(FILES ${file} DESTINATION ${destination} COMPONENT cli)
endforeach()
