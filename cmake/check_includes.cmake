# The include fence: fails, naming each offending include by file and line and the rule
# it breaks, when
#
# - a source or header under one of the folders in ROOTS includes a path with a ".."
#   part. A quoted include is searched in the including file's own folder first, and a
#   layer's include root reaches its folder through a link, so "../app/app.hpp" or
#   "store/../app/app.hpp" would reach a layer the includer is not built on;
# - given LAYERS (the layers' sight, written by cmake/fence.cmake when CMake
#   configures), a file of a layer's folder in src/ includes a header of a layer it does
#   not see (its own, those its DEPENDS and PRIVATE name, and what their DEPENDS carry),
#   or a header that itself includes, directly or through others, a header of a layer
#   the includer does not see. The include roots refuse both, but for the second the
#   compiler names only the header it did not find, one the includer never named.
#
#   cmake -DROOTS="<folder>;<folder>" [-DLAYERS=<file>] -P check_includes.cmake
#
# LAYERS sets KOVA_FENCE_SRC (the src folder), KOVA_FENCE_LAYERS (the layers' folder
# names), and KOVA_FENCE_SEES_<layer> for each layer.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOTS)
  message(FATAL_ERROR "check_includes.cmake: no ROOTS given")
endif()
if(LAYERS)
  include(${LAYERS})
endif()

set(include_line "^[ \t]*#[ \t]*include")
set(parent_include "${include_line}[ \t]*[\"<]([^\">]*/)?\\.\\.[/\">]")
set(layer_include "${include_line}[ \t]*[\"<]([A-Za-z0-9_]+)/[^\">]*[\">]")

# "<file>:<line number>" of the first line of `file` that is `text`.
function(place_of file text out)
  file(READ ${file} content)
  string(FIND "${content}" "${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks count)
  math(EXPR line "${count} + 1")
  set(${out} "${file}:${line}" PARENT_SCOPE)
endfunction()

set(found "")
set(count 0)
# Reports `line` of `file` as breaking `rule`.
macro(report file line rule)
  place_of(${file} "${line}" place)
  string(STRIP "${line}" shown)
  string(APPEND found "\n  ${place}: ${shown}: ${rule}")
  math(EXPR count "${count} + 1")
endmacro()

foreach(root IN LISTS ROOTS)
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*.cpp ${root}/*.hpp ${root}/*.h ${root}/*.c)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "${parent_include}")
    foreach(line IN LISTS lines)
      report(${file} "${line}" "an include through a parent folder reaches past the include roots, to layers the file is not built on")
    endforeach()
  endforeach()
endforeach()

if(LAYERS)
  # Each file of a layer's folder, and the headers of the layers it includes:
  # includes_<file> lists them as "<folder>/<name>", lines_<file> the lines naming them.
  set(layer_files "")
  foreach(layer IN LISTS KOVA_FENCE_LAYERS)
    file(GLOB files RELATIVE ${KOVA_FENCE_SRC} ${KOVA_FENCE_SRC}/${layer}/*.cpp ${KOVA_FENCE_SRC}/${layer}/*.hpp
         ${KOVA_FENCE_SRC}/${layer}/*.h ${KOVA_FENCE_SRC}/${layer}/*.c)
    foreach(file IN LISTS files)
      list(APPEND layer_files ${file})
      set(includes_${file} "")
      set(lines_${file} "")
      file(STRINGS ${KOVA_FENCE_SRC}/${file} lines REGEX "${layer_include}")
      foreach(line IN LISTS lines)
        if(line MATCHES "${layer_include}" AND CMAKE_MATCH_1 IN_LIST KOVA_FENCE_LAYERS)
          string(REGEX REPLACE "${include_line}[ \t]*[\"<]([^\">]*)[\">].*" "\\1" included "${line}")
          list(APPEND includes_${file} ${included})
          list(APPEND lines_${file} "${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()

  # What each header needs: the layers of every header it reaches through its includes,
  # and for each the header it includes on the way (needs_<header>, via_<header>_<layer>).
  foreach(file IN LISTS layer_files)
    set(needs_${file} "")
    foreach(included IN LISTS includes_${file})
      string(REGEX REPLACE "/.*" "" folder ${included})
      if(NOT folder IN_LIST needs_${file})
        list(APPEND needs_${file} ${folder})
        set(via_${file}_${folder} ${included})
      endif()
    endforeach()
  endforeach()
  set(grew TRUE)
  while(grew)
    set(grew FALSE)
    foreach(file IN LISTS layer_files)
      foreach(included IN LISTS includes_${file})
        if(NOT DEFINED needs_${included})
          continue()
        endif()
        foreach(folder IN LISTS needs_${included})
          if(NOT folder IN_LIST needs_${file})
            list(APPEND needs_${file} ${folder})
            set(via_${file}_${folder} ${included})
            set(grew TRUE)
          endif()
        endforeach()
      endforeach()
    endforeach()
  endwhile()

  foreach(file IN LISTS layer_files)
    string(REGEX REPLACE "/.*" "" layer ${file})
    set(sees ${KOVA_FENCE_SEES_${layer}})
    list(JOIN sees ", " seen)
    set(index 0)
    foreach(included IN LISTS includes_${file})
      list(GET lines_${file} ${index} line)
      math(EXPR index "${index} + 1")
      string(REGEX REPLACE "/.*" "" folder ${included})
      if(NOT folder IN_LIST sees)
        report(${KOVA_FENCE_SRC}/${file} "${line}"
               "against the layers: ${layer} sees ${seen} (src/CMakeLists.txt), not ${folder}")
      elseif(NOT folder STREQUAL layer AND DEFINED needs_${included})
        foreach(needed IN LISTS needs_${included})
          if(NOT needed IN_LIST sees)
            # The chain of includes from the header to the first one of that layer.
            set(chain ${included})
            set(at ${included})
            while(NOT at MATCHES "^${needed}/")
              set(at ${via_${at}_${needed}})
              list(APPEND chain ${at})
            endwhile()
            list(JOIN chain " -> " chain)
            report(${KOVA_FENCE_SRC}/${file} "${line}"
                   "against the layers: it reaches ${chain}, and ${layer} sees ${seen} (src/CMakeLists.txt), not ${needed}")
            break()
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
endif()

if(found)
  message(FATAL_ERROR "The include fence: ${count} include(s) break the layers' rules:${found}")
endif()
