# The Windows tests run under Wine, in a Wine prefix of this build folder's own, made at build
# time: a fresh one takes longer than a test may wait for its first run. GoogleTest comes from
# Debian's googletest source package, built here with the same compiler.
find_program(KORVEL_WINE NAMES wine wine64 REQUIRED)
find_program(KORVEL_WINEBOOT NAMES wineboot REQUIRED)
set(KORVEL_WINE_SETTINGS WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
# Wine does not find the Tahoma of its own fonts package by itself; the windows are drawn for
# Tahoma, which every Windows has, so a prefix for them gets it.
find_file(KORVEL_WINE_TAHOMA tahoma.ttf PATHS /usr/share/wine/fonts NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

# A Wine prefix in folder, made by target; WITH_TAHOMA copies Tahoma into its fonts, and
# UNMANAGED has Wine frame and place the windows itself, as no window manager runs on the tests'
# displays: a window Wine leaves to a manager waits two seconds for one at each show and hide.
function(korvel_add_wine_prefix target folder)
    cmake_parse_arguments(PARSE_ARGV 2 arg "WITH_TAHOMA;UNMANAGED" "" "")
    add_custom_command(OUTPUT ${folder}/system.reg
                       COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${folder} ${KORVEL_WINE_SETTINGS} ${KORVEL_WINEBOOT} -i
                       COMMENT "Making the Wine prefix ${folder}")
    set(outputs ${folder}/system.reg)
    if(arg_WITH_TAHOMA)
        if(NOT KORVEL_WINE_TAHOMA)
            message(FATAL_ERROR "Wine's Tahoma (the Debian package fonts-wine) is missing")
        endif()
        set(fonts ${folder}/drive_c/windows/Fonts)
        add_custom_command(OUTPUT ${fonts}/tahoma.ttf
                           COMMAND ${CMAKE_COMMAND} -E copy ${KORVEL_WINE_TAHOMA} ${fonts}/
                           DEPENDS ${folder}/system.reg)
        list(APPEND outputs ${fonts}/tahoma.ttf)
    endif()
    if(arg_UNMANAGED)
        add_custom_command(OUTPUT ${folder}/unmanaged
                           COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${folder} ${KORVEL_WINE_SETTINGS} ${KORVEL_WINE} reg add
                                   "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f
                           COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${folder} wineserver -w
                           COMMAND ${CMAKE_COMMAND} -E touch ${folder}/unmanaged
                           DEPENDS ${folder}/system.reg
                           VERBATIM)
        list(APPEND outputs ${folder}/unmanaged)
    endif()
    add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

set(KORVEL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(KORVEL_WINE_ENV WINEPREFIX=${KORVEL_WINE_PREFIX} ${KORVEL_WINE_SETTINGS})
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${KORVEL_WINE_ENV} ${KORVEL_WINE})
korvel_add_wine_prefix(wine_prefix ${KORVEL_WINE_PREFIX})

set(KORVEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "Debian's googletest source package")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${KORVEL_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
