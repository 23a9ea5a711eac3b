# Writes OUTPUT (a section 1 manual page) and OUTPUT.gz from what PROGRAM --help prints,
# through help2man, so the manual cannot say anything else than the program.
# cmake -DPROGRAM=<program> -DHELP2MAN=<help2man> -DINCLUDE=<page.h2m> -DOUTPUT=<page.1>
#       [-DWRAPPER=<script>] -P ManPage.cmake
# kvpatch's help has a layout of its own: WRAPPER reshapes it for help2man, and the NAME line is
# the help's first line. A program whose help help2man reads as it is names itself in INCLUDE.
foreach(var PROGRAM HELP2MAN INCLUDE OUTPUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "ManPage.cmake needs -D${var}=...")
    endif()
endforeach()

set(read_help ${PROGRAM})
set(name_option)
if(DEFINED WRAPPER)
    # The NAME line is the help's first line without "PROGRAM VERSION - " and the full stop.
    execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT help MATCHES "^[^ ]+ [^ ]+ - ([^\n]+)\\.\n")
        message(FATAL_ERROR "${PROGRAM} --help did not start with \"PROGRAM VERSION - ...\"")
    endif()
    set(name_option "--name=${CMAKE_MATCH_1}")
    set(read_help ${WRAPPER})
endif()

# UTF-8 throughout: the help text holds Russian messages.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env KVPATCH=${PROGRAM} LC_ALL=C.UTF-8
            ${HELP2MAN} --no-info --section=1 --locale=C.UTF-8 ${name_option}
                        --include=${INCLUDE} --output=${OUTPUT} ${read_help}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed")
endif()

# Installed compressed, as Debian wants manual pages; -n keeps the build reproducible.
execute_process(COMMAND gzip -9 -n -c ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed")
endif()
