# The include rule of the layers, as a test: cmake -DROOT=<source dir> -P layer_check.cmake
#
# Reads every `#include "..."` of the sources and fails, printing file:line and the rule, when
# a file includes a folder above its own. Layers, bottom up, in the order of ARTIFACT_FOLDERS in
# the top-level CMakeLists.txt (one entry per level; the folders of one level are peers and
# include none of each other):
set(levels
  "engine"
  "serializer"
  "app"
  "net"
  "bundles"
  "patch"
  "resources"
  "ui,presentation,services,tourist,devtools"
  "client")
# Besides the levels: testing/ (engine-level test helpers) includes only engine/, and only
# tests/ folders include testing/; bench/ and fuzz/ may include anything and nothing includes
# them. Includes within a folder, and of paths outside these folders, are not checked.

cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source dir> -P layer_check.cmake")
endif()

set(rank 0)
set(layered "")
foreach(level IN LISTS levels)
  string(REPLACE "," ";" folders "${level}")
  foreach(folder IN LISTS folders)
    set(rank_${folder} ${rank})
    list(APPEND layered ${folder})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()
set(known ${layered} testing bench fuzz)

# The rule `file` breaks by including `target` (a path from the source root), or "" when none.
function(broken_rule file target out)
  string(REGEX MATCH "^[^/]+" from "${file}")
  string(REGEX MATCH "^[^/]+" to "${target}")
  set(rule "")
  if(to STREQUAL from OR NOT to IN_LIST known OR from STREQUAL "bench" OR from STREQUAL "fuzz")
    # allowed
  elseif(to STREQUAL "bench" OR to STREQUAL "fuzz")
    set(rule "nothing includes ${to}/")
  elseif(to STREQUAL "testing")
    if(NOT file MATCHES "/tests/")
      set(rule "only tests/ folders, bench/ and fuzz/ include testing/")
    endif()
  elseif(from STREQUAL "testing")
    if(NOT to STREQUAL "engine")
      set(rule "testing/ includes only engine/")
    endif()
  elseif(rank_${to} EQUAL rank_${from})
    set(rule "${from}/ and ${to}/ are peers: neither includes the other")
  elseif(rank_${to} GREATER rank_${from})
    set(rule "${to}/ is a layer above ${from}/")
  endif()
  set(${out} "${rule}" PARENT_SCOPE)
endfunction()

# Line number of the first line of `path` that equals `text`.
function(line_of path text out)
  file(READ "${ROOT}/${path}" content)
  string(FIND "${content}" "${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX REPLACE "[^\n]" "" newlines "${before}")
  string(LENGTH "${newlines}" count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

set(globs "")
foreach(folder IN LISTS known)
  foreach(ext h hpp cpp cc c inc h.in)
    list(APPEND globs "${ROOT}/${folder}/*.${ext}")
  endforeach()
endforeach()
file(GLOB_RECURSE files RELATIVE "${ROOT}" LIST_DIRECTORIES false ${globs})
list(SORT files)

set(failures 0)
foreach(file IN LISTS files)
  file(STRINGS "${ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${include}")
    broken_rule("${file}" "${target}" rule)
    if(rule)
      line_of("${file}" "${include}" line)
      message("${file}:${line}: includes \"${target}\": ${rule}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files checked)
if(checked EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOT}")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) break the layer order (${checked} files read)")
endif()
message(STATUS "layer order kept: ${checked} files read")
