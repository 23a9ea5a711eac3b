# Runs one libFuzzer target for a set time on a working corpus in the build folder, which
# starts as a copy of the committed seeds. The committed seeds are only ever read.
#   FUZZER  the fuzz target          SEEDS  committed seed folder    DICT  dictionary
#   WORK    folder for the working corpus and crash artifacts
#   SECONDS how long                 FRESH  ON: start again from the seeds alone
#   LOG     optional file for the fuzzer's output; only its summary is printed then
#   SEED    optional seed of the mutations; a fresh one each run without
foreach(required FUZZER SEEDS DICT WORK SECONDS)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "RunFuzzer.cmake needs -D${required}=...")
    endif()
endforeach()

if(FRESH)
    file(REMOVE_RECURSE "${WORK}")
endif()
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/artifacts")
file(COPY "${SEEDS}/" DESTINATION "${WORK}/corpus")

set(command "${FUZZER}" -max_total_time=${SECONDS} -timeout=10 -dict=${DICT}
            -artifact_prefix=${WORK}/artifacts/ -print_final_stats=1 "${WORK}/corpus")
if(DEFINED SEED)
    list(INSERT command 1 -seed=${SEED})
endif()
if(LOG)
    execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_FILE "${LOG}" ERROR_FILE "${LOG}")
    file(STRINGS "${LOG}" summary REGEX "^(stat::|Done |==[0-9]+==|FINDING|SUMMARY)")
    # Not list(JOIN): a "[" in a line would make CMake read the rest as one element.
    string(REPLACE ";" "\n" summary "${summary}")
    get_filename_component(name "${FUZZER}" NAME)
    message("${name}: ${summary}\n(full output in ${LOG})")
else()
    execute_process(COMMAND ${command} RESULT_VARIABLE result)
endif()

file(GLOB crashes "${WORK}/artifacts/*")
if(NOT result EQUAL 0 OR crashes)
    message(FATAL_ERROR "${FUZZER} found a problem (exit ${result}); reproducers: ${crashes}")
endif()
