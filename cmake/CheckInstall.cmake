# Installs the build into a scratch folder (DESTDIR, prefix /opt/lvu) and checks the layout:
# the programs, manual and animations in one program folder, the links in bin/ pointing into
# it, the man pages, the package's copyright and changelog, the desktop entry, the icons and
# the collector's service unit;
# then runs the installed command-line programs through their links. Run by ctest as
# package_install:
#   cmake -DSOURCE_DIR=<sources> -DBINARY_DIR=<build> -DSCRATCH=<folder> -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)

foreach(v SOURCE_DIR BINARY_DIR SCRATCH)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()

set(prefix /opt/lvu)
set(destdir ${SCRATCH}/root)
set(root ${destdir}${prefix})
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${destdir}
          ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}\n${err}")
endif()

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

# Files that must be there, and their first bytes (hexadecimal).
set(expect
  "lib/lvu/lvu|7f454c46"                                  # ELF
  "lib/lvu/lvu-read|7f454c46"
  "lib/lvu/lvu-sim|7f454c46"
  "lib/lvu/lvu-archive|7f454c46"
  "lib/lvu/help_lvu.pdf|255044462d"                       # %PDF-
  "lib/lvu/search.avi|474946383961"                       # GIF89a
  "lib/lvu/filecopy.avi|474946383961"
  "share/man/man1/lvu.1.gz|1f8b08"                        # gzip
  "share/man/man1/lvu-read.1.gz|1f8b08"
  "share/man/man1/lvu-archive.1.gz|1f8b08"
  "share/man/man1/lvu-sim.1.gz|1f8b08"
  "share/doc/lvu/changelog.gz|1f8b08"
  "share/doc/lvu/copyright|6c76753a"                      # lvu:
  "share/applications/lvu.desktop|5b4465736b746f7020456e7472795d"  # [Desktop Entry]
  "share/icons/hicolor/scalable/apps/lvu.svg|3c3f786d6c"  # <?xml
  "share/icons/hicolor/256x256/apps/lvu.png|89504e47"     # PNG
  "lib/systemd/system/lvu-collect@.service|23206c76752d636f6c6c656374")  # # lvu-collect
foreach(item ${expect})
  string(REPLACE "|" ";" parts "${item}")
  list(GET parts 0 rel)
  list(GET parts 1 magic)
  set(path ${root}/${rel})
  if(NOT EXISTS ${path})
    fail("missing: ${rel}")
    continue()
  endif()
  string(LENGTH "${magic}" n)
  math(EXPR n "${n} / 2")
  file(READ ${path} head LIMIT ${n} HEX)
  if(NOT head STREQUAL magic)
    fail("${rel} starts with ${head}, not ${magic}")
  endif()
endforeach()

# Every simulator image of the sources (not the hostile ones made for tests), in the program
# folder's images/.
file(GLOB source_images ${SOURCE_DIR}/sim/images/*.json)
list(FILTER source_images EXCLUDE REGEX "/hostile-[^/]*$")
if(NOT source_images)
  fail("no simulator images in ${SOURCE_DIR}/sim/images")
endif()
foreach(img ${source_images})
  get_filename_component(name ${img} NAME)
  if(NOT EXISTS ${root}/lib/lvu/images/${name})
    fail("missing: lib/lvu/images/${name}")
  endif()
endforeach()

# The links: relative, into the program folder, resolving to the installed programs.
foreach(prog lvu lvu-read lvu-sim lvu-archive)
  set(link ${root}/bin/${prog})
  if(NOT IS_SYMLINK ${link})
    fail("bin/${prog} is not a symbolic link")
    continue()
  endif()
  file(READ_SYMLINK ${link} target)
  if(NOT target STREQUAL "../lib/lvu/${prog}")
    fail("bin/${prog} points to ${target}, not ../lib/lvu/${prog}")
  endif()
  file(REAL_PATH ${link} real)
  file(REAL_PATH ${root}/lib/lvu/${prog} expected)
  if(NOT real STREQUAL expected)
    fail("bin/${prog} resolves to ${real}")
  endif()
endforeach()

file(STRINGS ${root}/share/applications/lvu.desktop desktop)
foreach(line "Type=Application" "Exec=lvu" "Icon=lvu")
  if(NOT line IN_LIST desktop)
    fail("lvu.desktop lacks ${line}")
  endif()
endforeach()

# The installed command-line programs start through their links.
foreach(prog lvu-read lvu-sim lvu-archive)
  execute_process(COMMAND ${root}/bin/${prog} --help
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 60)
  if(NOT rc EQUAL 0)
    fail("bin/${prog} --help ended with ${rc}: ${out}${err}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "installed layout under ${root}:\n${failures}")
endif()
message(STATUS "installed layout under ${root} is complete")
