# Copies a document a package installs, with each link to a file the package does not install
# turned into the link's own text, so that every link of the installed documents leads somewhere.
# Usage: cmake -DIN=file -DOUT=file -DSOURCE=root -DINSTALLED="README.md;docs/a.md;..." -P UserDocs.cmake
# INSTALLED and the links' targets are read from SOURCE (the source folder), as the package
# lays them out under its documentation folder.
cmake_minimum_required(VERSION 3.25)
file(READ ${IN} text)
file(RELATIVE_PATH from ${SOURCE} ${IN})
get_filename_component(folder "${from}" DIRECTORY)
string(REGEX MATCHALL "!?\\[[^]\n]*\\]\\([^)\n]*\\)" links "${text}")
list(REMOVE_DUPLICATES links)
foreach(link IN LISTS links)
    string(REGEX REPLACE "^!?\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)$" "\\1" words "${link}")
    string(REGEX REPLACE "^!?\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)$" "\\2" target "${link}")
    # Web addresses and a place in the same document are left alone.
    if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
        continue()
    endif()
    if(folder)
        set(target "${folder}/${target}")
    endif()
    cmake_path(NORMAL_PATH target)
    if(NOT target IN_LIST INSTALLED)
        string(REPLACE "${link}" "${words}" text "${text}")
    endif()
endforeach()
file(WRITE ${OUT} "${text}")
