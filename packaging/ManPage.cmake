# Writes OUTPUT (kvpatch.1) and OUTPUT.gz from what `kvpatch --help` prints, through help2man,
# so the manual cannot say anything else than the program.
# cmake -DKVPATCH=<program> -DHELP2MAN=<help2man> -DINCLUDE=<kvpatch.h2m> -DOUTPUT=<kvpatch.1> -P ManPage.cmake
foreach(var KVPATCH HELP2MAN INCLUDE OUTPUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "ManPage.cmake needs -D${var}=...")
    endif()
endforeach()

# The NAME line is the help's first line without "kvpatch VERSION - " and the full stop.
execute_process(COMMAND ${KVPATCH} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT help MATCHES "^kvpatch [^ ]+ - ([^\n]+)\\.\n")
    message(FATAL_ERROR "kvpatch --help did not start with \"kvpatch VERSION - ...\"")
endif()
set(name "${CMAKE_MATCH_1}")

# UTF-8 throughout: the help text holds Russian messages.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env KVPATCH=${KVPATCH} LC_ALL=C.UTF-8
            ${HELP2MAN} --no-info --section=1 --locale=C.UTF-8 --name=${name}
                        --include=${INCLUDE} --output=${OUTPUT}
                        ${CMAKE_CURRENT_LIST_DIR}/kvpatch-for-help2man.sh
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed")
endif()

# Installed compressed, as Debian wants manual pages; -n keeps the build reproducible.
execute_process(COMMAND gzip -9 -n -c ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed")
endif()
