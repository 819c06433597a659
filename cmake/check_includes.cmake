# Fails when a source or header under one of the folders in ROOTS includes a path with
# a ".." part. A quoted include is searched in the including file's own folder first,
# and a layer's include root reaches its folder through a link, so "../app/app.hpp" or
# "store/../app/app.hpp" would reach a layer the includer is not built on.
#
#   cmake -DROOTS="<folder>;<folder>" -P check_includes.cmake
if(NOT ROOTS)
  message(FATAL_ERROR "check_includes.cmake: no ROOTS given")
endif()
set(found "")
foreach(root IN LISTS ROOTS)
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*.cpp ${root}/*.hpp ${root}/*.h ${root}/*.c)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?\\.\\.[/\">]")
    foreach(line IN LISTS lines)
      string(APPEND found "\n  ${file}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes through a parent folder:${found}")
endif()
