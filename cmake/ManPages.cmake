# Writes a man page for each program of PROGRAMS (comma-separated, in
# BIN_DIR) into OUT_DIR with help2man, from the program's --help and
# --version. linkvane-cli's page also gets each command's own help text.
file(MAKE_DIRECTORY ${OUT_DIR})
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")

# Text as man shows it unfilled: backslashes escaped, and a line that begins
# with a dot or a quote not read as a request.
function(unfilled out text)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    set(${out} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

foreach(program IN LISTS PROGRAMS)
    execute_process(COMMAND ${BIN_DIR}/${program} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${program} --help failed")
    endif()
    unfilled(description "${help}")
    set(include "[=DESCRIPTION]\n${description}")
    if(program STREQUAL "linkvane-cli")
        string(APPEND include "[COMMANDS]\n")
        foreach(command run query check show)
            execute_process(COMMAND ${BIN_DIR}/${program} help ${command}
                OUTPUT_VARIABLE text RESULT_VARIABLE status)
            if(NOT status EQUAL 0)
                message(FATAL_ERROR "${program} help ${command} failed")
            endif()
            unfilled(text "${text}")
            string(APPEND include ".SS ${command}\n${text}")
        endforeach()
    endif()
    string(APPEND include "[SEE ALSO]\nlinkvane(1), linkvane-cli(1)\n")
    set(include_file ${OUT_DIR}/${program}.h2m)
    file(WRITE ${include_file} "${include}")
    if(program STREQUAL "linkvane")
        set(name "harvest hyperlinks from web pages in a window")
    else()
        set(name "harvest hyperlinks from web pages without a window")
    endif()
    execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name=${name}
            --include=${include_file} --output=${OUT_DIR}/${program}.1 ${BIN_DIR}/${program}
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "help2man failed for ${program}")
    endif()
endforeach()
