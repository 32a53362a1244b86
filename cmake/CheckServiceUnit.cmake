# The collector's service unit (cmake/systemd/lvu-collect@.service) as systemd reads it:
# `systemd-analyze verify` on the template, with the built lvu-read standing in for
# /usr/bin/lvu-read, must pass without a single remark (an unknown or misspelt key is only a
# warning to systemd). Then the command line of ExecStart must be one lvu-read takes. Run by
# ctest as package_service_unit; without systemd-analyze it says so and ctest skips it:
#   cmake -DSOURCE_DIR=<sources> -DLVU_READ=<built lvu-read> -DSCRATCH=<folder>
#         -P CheckServiceUnit.cmake
cmake_minimum_required(VERSION 3.25)

foreach(v SOURCE_DIR LVU_READ SCRATCH)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()

find_program(analyze systemd-analyze)
if(NOT analyze)
  message(STATUS "systemd-analyze is not installed: the service unit is not checked")
  return()
endif()

set(unit ${SOURCE_DIR}/cmake/systemd/lvu-collect@.service)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(READ ${unit} text)
string(FIND "${text}" "ExecStart=/usr/bin/lvu-read " at)
if(at EQUAL -1)
  message(FATAL_ERROR "${unit}: ExecStart does not run /usr/bin/lvu-read")
endif()
string(REPLACE "ExecStart=/usr/bin/lvu-read " "ExecStart=${LVU_READ} " text "${text}")
file(WRITE ${SCRATCH}/lvu-collect@.service "${text}")

execute_process(COMMAND ${analyze} verify --man=no ${SCRATCH}/lvu-collect@.service
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify ${unit} (${rc}):\n${out}${err}")
endif()

# The options ExecStart gives are lvu-read's: with --help added it shows its help, exit 0
# (an unknown option ends it with an error first).
string(REGEX MATCH "\nExecStart=[^\n]*" exec "\n${text}")
string(REGEX REPLACE "^\nExecStart=" "" exec "${exec}")
string(REPLACE "%i" "check" exec "${exec}")
separate_arguments(command UNIX_COMMAND "${exec}")
execute_process(COMMAND ${command} --help
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${exec} --help ended with ${rc}:\n${out}${err}")
endif()
message(STATUS "${unit} passes systemd-analyze verify")
