# The Windows tests run under Wine, in a Wine prefix of this build folder's own, made at build
# time: a fresh one takes longer than a test may wait for its first run. GoogleTest comes from
# Debian's googletest source package, built here with the same compiler.
find_program(KORVEL_WINE NAMES wine wine64 REQUIRED)
find_program(KORVEL_WINEBOOT NAMES wineboot REQUIRED)
set(KORVEL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(KORVEL_WINE_ENV WINEPREFIX=${KORVEL_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${KORVEL_WINE_ENV} ${KORVEL_WINE})

add_custom_command(OUTPUT ${KORVEL_WINE_PREFIX}/system.reg
                   COMMAND ${CMAKE_COMMAND} -E env ${KORVEL_WINE_ENV} ${KORVEL_WINEBOOT} -i
                   COMMENT "Making the Wine prefix the tests run in")
# Wine does not find the Tahoma of its own fonts package by itself; the windows are drawn for
# Tahoma, which every Windows has, so the prefix gets it.
find_file(KORVEL_WINE_TAHOMA tahoma.ttf PATHS /usr/share/wine/fonts NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(KORVEL_WINE_FONTS ${KORVEL_WINE_PREFIX}/drive_c/windows/Fonts)
add_custom_command(OUTPUT ${KORVEL_WINE_FONTS}/tahoma.ttf
                   COMMAND ${CMAKE_COMMAND} -E copy ${KORVEL_WINE_TAHOMA} ${KORVEL_WINE_FONTS}/
                   DEPENDS ${KORVEL_WINE_PREFIX}/system.reg)
add_custom_target(wine_prefix ALL DEPENDS ${KORVEL_WINE_PREFIX}/system.reg ${KORVEL_WINE_FONTS}/tahoma.ttf)

set(KORVEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "Debian's googletest source package")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${KORVEL_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
