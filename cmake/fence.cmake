# The include fence in every build: once every target is known, CMake writes down what
# each layer of src/ sees (from the layers' DEPENDS and PRIVATE in src/CMakeLists.txt)
# and adds a build step that checks every include of src/, tests/, bench/ and tools/
# against the rules (cmake/check_includes.cmake) and the units of src/app and src/ui for
# cycles (cmake/check_unit_cycles.cmake). Every compiled target of the project waits for
# that step, so an include that breaks a rule stops `cmake --build` with the rule and the
# include's file and line, before the compiler can report it as a missing header. The
# step reruns only when a source, a check or the layers' sight changes.
#
# The sight is checked against the layer probes' lists when CMake configures as well:
# KOVA_PROBE_SEEN / KOVA_PROBE_UNSEEN (<layer>:<header> a layer above <layer> does or does
# not see through it) and KOVA_PROBE_SOURCE_UNSEEN (<layer>:<header> the sources of
# <layer> themselves do not see), each also a compile probe under `ctest -L layers`.

# Layers that `target` passes on to whoever links it: itself and, through its DEPENDS,
# theirs (PRIVATE ones are link-only for the layers above).
function(kova_fence_carried target out)
  set(carried "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo next)
    if(next IN_LIST carried)
      continue()
    endif()
    list(APPEND carried ${next})
    get_target_property(interface ${next} INTERFACE_LINK_LIBRARIES)
    foreach(dep IN LISTS interface)
      if(dep MATCHES "^kova_[a-z]+$" AND TARGET ${dep})
        list(APPEND todo ${dep})
      endif()
    endforeach()
  endwhile()
  list(TRANSFORM carried REPLACE "^kova_" "")
  list(SORT carried)
  set(${out} ${carried} PARENT_SCOPE)
endfunction()

# Every target CMake builds from the project's own sources, in `dir` and below.
function(kova_fence_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kova_fence_targets(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(kova_fence_setup)
  get_property(layers GLOBAL PROPERTY KOVA_LAYERS)
  set(sight "set(KOVA_FENCE_SRC \"${CMAKE_SOURCE_DIR}/src\")\nset(KOVA_FENCE_LAYERS ${layers})\n")
  foreach(layer IN LISTS layers)
    kova_fence_carried(kova_${layer} headers_see)
    set(sources_see ${headers_see})
    get_target_property(linked kova_${layer} LINK_LIBRARIES)
    foreach(dep IN LISTS linked)
      if(dep MATCHES "^kova_[a-z]+$" AND TARGET ${dep})
        kova_fence_carried(${dep} more)
        list(APPEND sources_see ${more})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES sources_see)
    list(SORT sources_see)
    set(headers_see_${layer} ${headers_see})
    set(sources_see_${layer} ${sources_see})
    string(APPEND sight "set(KOVA_FENCE_SEES_${layer} ${sources_see})\n")
  endforeach()

  # The probes' lists must agree with the sight, or the fence's rules and the include
  # roots would disagree.
  set(disagree "")
  foreach(list_name seen unseen source_unseen)
    string(TOUPPER ${list_name} upper)
    foreach(entry IN LISTS KOVA_PROBE_${upper})
      string(REPLACE ":" ";" parts ${entry})
      list(GET parts 0 layer)
      list(GET parts 1 header)
      get_filename_component(folder ${header} DIRECTORY)
      if(list_name STREQUAL "source_unseen")
        set(sees ${sources_see_${layer}})
        set(who "the sources of ${layer}")
      else()
        set(sees ${headers_see_${layer}})
        set(who "the layers above ${layer}, through it,")
      endif()
      if(list_name STREQUAL "seen" AND NOT folder IN_LIST sees)
        string(APPEND disagree "\n  ${who} must see ${header}.hpp, but see only: ${sees}")
      elseif(NOT list_name STREQUAL "seen" AND folder IN_LIST sees)
        string(APPEND disagree "\n  ${who} must not see ${header}.hpp, but see ${folder}: ${sees}")
      endif()
    endforeach()
  endforeach()
  if(disagree)
    message(FATAL_ERROR "The include fence: the layers in src/CMakeLists.txt break a probe's rule:${disagree}")
  endif()

  set(fence ${CMAKE_BINARY_DIR}/fence)
  file(CONFIGURE OUTPUT ${fence}/layers.cmake CONTENT "${sight}")  # rewritten only when it changes
  set(roots ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench ${CMAKE_SOURCE_DIR}/tools)
  set(globs "")
  foreach(root IN LISTS roots)
    list(APPEND globs ${root}/*.cpp ${root}/*.hpp ${root}/*.h ${root}/*.c)
  endforeach()
  file(GLOB_RECURSE checked CONFIGURE_DEPENDS ${globs})
  add_custom_command(OUTPUT ${fence}/checked
    COMMAND ${CMAKE_COMMAND} "-DROOTS=${roots}" -DLAYERS=${fence}/layers.cmake
            -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
    COMMAND ${CMAKE_COMMAND} "-DFOLDERS=${CMAKE_SOURCE_DIR}/src/app;${CMAKE_SOURCE_DIR}/src/ui"
            -P ${CMAKE_SOURCE_DIR}/cmake/check_unit_cycles.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${fence}/checked
    DEPENDS ${checked} ${fence}/layers.cmake ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
            ${CMAKE_SOURCE_DIR}/cmake/check_unit_cycles.cmake
    COMMENT "Checking the includes against the layers"
    VERBATIM)
  add_custom_target(kova_fence ALL DEPENDS ${fence}/checked)

  kova_fence_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(source_dir ${target} SOURCE_DIR)
    string(FIND "${source_dir}/" "${CMAKE_SOURCE_DIR}/" in_project)
    string(FIND "${source_dir}/" "${CMAKE_SOURCE_DIR}/build/" in_builds)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       AND NOT target MATCHES "^kova_probe_" AND in_project EQUAL 0 AND NOT in_builds EQUAL 0)
      add_dependencies(${target} kova_fence)
    endif()
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kova_fence_setup)
