# The resources both Windows programs carry: the program icon, a manifest and a version block.
enable_language(RC)

# The copyright line of the licence, for the version block.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE KORVEL_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)

# Gives target (the program name.exe) its icon, manifest and version block; description is what
# Windows shows as the file's description.
function(korvel_windows_resources target name description)
    set(KORVEL_RC_NAME ${name})
    set(KORVEL_RC_DESCRIPTION ${description})
    set(KORVEL_RC_COPYRIGHT ${KORVEL_COPYRIGHT})
    set(KORVEL_RC_ICON ${PROJECT_SOURCE_DIR}/ui/icons/korvel-patcher.ico)
    set(KORVEL_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows-program.manifest.in ${KORVEL_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows-program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}.rc PROPERTIES
                                OBJECT_DEPENDS "${KORVEL_RC_ICON};${KORVEL_RC_MANIFEST}")
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
endfunction()
