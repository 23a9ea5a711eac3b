# The designed numbers of ui/FormDesign.env for the C++ code (FormDesignSizes.h, in an include
# folder of the build's own) and for the tests that check the running programs from outside
# (KORVEL_CLIENT_SIZES, handed over in their environment).
set(form_design ${PROJECT_SOURCE_DIR}/ui/FormDesign.env)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${form_design})
file(STRINGS ${form_design} assignments REGEX "^[A-Z_]+=")
set(form_design_defines "")
foreach(assignment IN LISTS assignments)
    string(FIND "${assignment}" "=" equals)
    string(SUBSTRING "${assignment}" 0 ${equals} name)
    math(EXPR after "${equals} + 1")
    string(SUBSTRING "${assignment}" ${after} -1 value)
    if(NOT value MATCHES "^[0-9]+$")
        message(FATAL_ERROR "ui/FormDesign.env: ${name} is not a number of pixels: '${value}'")
    endif()
    set(${name} ${value})
    string(APPEND form_design_defines "#define ${name} ${value}\n")
endforeach()
foreach(name KORVEL_MAIN_CLIENT_WIDTH KORVEL_MAIN_CLIENT_HEIGHT KORVEL_INFO_CLIENT_WIDTH KORVEL_INFO_CLIENT_HEIGHT)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "ui/FormDesign.env gives no ${name}")
    endif()
endforeach()
set(KORVEL_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${KORVEL_GENERATED_INCLUDE}/FormDesignSizes.h
     CONTENT "#pragma once\n// Made by CMake from ui/FormDesign.env.\n${form_design_defines}")
include_directories(${KORVEL_GENERATED_INCLUDE})
set(KORVEL_CLIENT_SIZES
    KORVEL_MAIN_CLIENT=${KORVEL_MAIN_CLIENT_WIDTH}x${KORVEL_MAIN_CLIENT_HEIGHT}
    KORVEL_INFO_CLIENT=${KORVEL_INFO_CLIENT_WIDTH}x${KORVEL_INFO_CLIENT_HEIGHT})
