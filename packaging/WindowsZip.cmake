# The zip a Windows user downloads: both programs, the README (what to click first, then kvpatch
# and the patch format), the licence, and the notices of what the static link puts inside the
# programs (notices/), all texts as Windows text files. Each program's link map is kept beside
# it, so the test windows_zip_notices can hold the notices to what was really linked.
set(zip ${CMAKE_BINARY_DIR}/korvel-patcher-windows-x64.zip)
set(staging ${CMAKE_BINARY_DIR}/windows-zip)
set(text_script ${PROJECT_SOURCE_DIR}/cmake/WindowsText.cmake)
set(KORVEL_ZIP_NOTICES winpthreads mingw-w64-runtime gcc-runtime-exception)
set(KORVEL_DIST_DIR "" CACHE PATH "A folder the Windows zip is copied to as well")

set(notice_commands)
set(notice_files)
foreach(notice IN LISTS KORVEL_ZIP_NOTICES)
    set(file ${PROJECT_SOURCE_DIR}/packaging/notices/${notice}.txt)
    list(APPEND notice_files ${file})
    list(APPEND notice_commands COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${staging}/notices/${notice}.txt
                                        -P ${text_script})
endforeach()
list(TRANSFORM KORVEL_ZIP_NOTICES PREPEND notices/ OUTPUT_VARIABLE notice_entries)
list(TRANSFORM notice_entries APPEND .txt)

foreach(program korvel-patcher kvpatch)
    target_link_options(${program} PRIVATE "LINKER:-Map=$<TARGET_FILE:${program}>.map")
endforeach()

set(copy_to_dist)
if(KORVEL_DIST_DIR)
    set(copy_to_dist COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEL_DIST_DIR}
                     COMMAND ${CMAKE_COMMAND} -E copy ${zip} ${KORVEL_DIST_DIR}/)
endif()
add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${staging} ${zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staging}/notices
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:korvel-patcher> $<TARGET_FILE:kvpatch> ${staging}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/docs/README-windows.txt -DOUT=${staging}/README.txt
            -DBOM=ON -P ${text_script}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/LICENSE -DOUT=${staging}/LICENSE.txt -P ${text_script}
    ${notice_commands}
    # The files' time is the release's, not the build's.
    COMMAND ${CMAKE_COMMAND} -E chdir ${staging} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip
            --mtime=2026-01-01 README.txt korvel-patcher.exe kvpatch.exe LICENSE.txt ${notice_entries}
    ${copy_to_dist}
    DEPENDS korvel-patcher kvpatch ${PROJECT_SOURCE_DIR}/docs/README-windows.txt ${PROJECT_SOURCE_DIR}/LICENSE
            ${notice_files} ${text_script}
    COMMENT "Zipping ${zip}")
add_custom_target(windows_zip ALL DEPENDS ${zip})
