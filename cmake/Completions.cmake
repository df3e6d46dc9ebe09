# The bash and zsh completions of linkvane-cli, written by the program itself
# from its option tables, installed with the package linkvane-cli.
set(completion_dir ${CMAKE_BINARY_DIR}/completions)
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
        COMMAND $<TARGET_FILE:linkvane-cli> --completion ${shell} > ${file}
        DEPENDS linkvane-cli
        COMMENT "Shell completion (${shell}) of linkvane-cli" VERBATIM)
    add_custom_target(completion_${shell} ALL DEPENDS ${file})
    install(FILES ${file} DESTINATION ${destination} COMPONENT cli)
endforeach()
