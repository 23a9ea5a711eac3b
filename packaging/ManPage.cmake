# Writes OUTPUT (a section 1 manual page) and OUTPUT.gz from what PROGRAM --help prints,
# through help2man, so the manual cannot say anything else than the program.
# cmake -DPROGRAM=<program> -DHELP2MAN=<help2man> -DINCLUDE=<page.h2m> -DOUTPUT=<page.1>
#       [-DSOURCE_DATE=<script that sets SOURCE_DATE_EPOCH, the page's date>] -P ManPage.cmake
# The help is in the layout help2man reads; INCLUDE holds the NAME line and what the help leaves out.
foreach(var PROGRAM HELP2MAN INCLUDE OUTPUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "ManPage.cmake needs -D${var}=...")
    endif()
endforeach()

if(SOURCE_DATE)
    include(${SOURCE_DATE})
endif()

# UTF-8 throughout: the help text holds Russian messages.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
            ${HELP2MAN} --no-info --section=1 --locale=C.UTF-8
                        --include=${INCLUDE} --output=${OUTPUT} ${PROGRAM}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed")
endif()

# Installed compressed, as Debian wants manual pages; -n keeps the build reproducible.
execute_process(COMMAND gzip -9 -n -c ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed")
endif()
