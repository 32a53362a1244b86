# The man pages as the build converts them (docs/man/<page>.1.md into <build>/man/<page>.1):
# each page is there, also compressed for installing; no text line starts with a dot or an
# apostrophe (roff would take it for a request and drop it); and the page of each
# command-line tool names in bold every option its --help lists, and no option the tool
# does not have. Run by ctest as docs_man_pages:
#   cmake -DBINARY_DIR=<build> -P CheckManPages.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED BINARY_DIR)
  message(FATAL_ERROR "BINARY_DIR is not set")
endif()

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

foreach(page lvu lvu-read lvu-archive lvu-sim)
  set(roff ${BINARY_DIR}/man/${page}.1)
  if(NOT EXISTS ${roff} OR NOT EXISTS ${roff}.gz)
    fail("${page}(1) is not built: ${roff}, ${roff}.gz")
    continue()
  endif()
  file(READ ${roff} text)
  set(text "\n${text}")
  # The requests go-md2man writes, then whatever else starts a line as a request would.
  string(REGEX REPLACE "\n\\.(nh|TH|SH|SS|PP|TP|IP|RS|RE|nf|fi)( [^\n]*)?" "" rest "${text}")
  string(REGEX MATCH "\n[.'][^\n]*" request "${rest}")
  if(request)
    string(STRIP "${request}" request)
    fail("${page}.1: a text line that roff takes for a request: ${request}")
  endif()
  set(page_${page} "${text}")
endforeach()

foreach(tool lvu-read lvu-archive lvu-sim)
  if(NOT DEFINED page_${tool})
    continue()
  endif()
  execute_process(COMMAND ${BINARY_DIR}/${tool} --help
                  RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 0)
    fail("${tool} --help ended with ${rc}: ${err}")
    continue()
  endif()
  # Qt's help puts an option at the start of a line after two blanks ("  -h, --help",
  # "  --port <NAME>"); the lines that carry on a description are indented further.
  string(REGEX MATCHALL "\n  -[-a-z0-9]+(, --[-a-z0-9]+)?" entries "${help}")
  set(options "")
  foreach(entry ${entries})
    string(REGEX MATCHALL "-[-a-z0-9]+" names "${entry}")
    list(APPEND options ${names})
  endforeach()
  if(NOT "--help" IN_LIST options)
    fail("${tool} --help lists no options the check can read:\n${help}")
    continue()
  endif()
  foreach(option ${options})
    string(FIND "${page_${tool}}" "\\fB${option}\\fP" at)
    if(at EQUAL -1)
      fail("${tool}.1 does not name the option ${option}")
    endif()
  endforeach()
  string(REGEX MATCHALL "\\\\fB-[-a-z0-9]+\\\\fP" named "${page_${tool}}")
  list(REMOVE_DUPLICATES named)
  foreach(bold ${named})
    string(REGEX REPLACE "^\\\\fB|\\\\fP$" "" option "${bold}")
    if(NOT option IN_LIST options)
      fail("${tool}.1 names ${option}, which ${tool} --help does not list")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "man pages under ${BINARY_DIR}/man:\n${failures}")
endif()
message(STATUS "man pages under ${BINARY_DIR}/man name the options of their tools")
