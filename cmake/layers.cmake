# The layers of src/, stated once by npc_layer and kept by the build.
#
# npc_layer(AREA [USED...]) states that AREA (the folder src/AREA) uses its own
# headers and those of the areas named, nothing else. An area names every
# area it reaches, also through the headers of another.
#
# npc_keep_layers(SOURCE_ROOT dir GENERATED_ROOT dir PROGRAM target), once
# every target of SOURCE_ROOT exists, makes the statement true of the build:
#  - every compile of SOURCE_ROOT runs under check_includes.sh, which reads
#    the compiler's own list of the files it read and fails the compile on a
#    header of an area the layer does not name, or a file of the project
#    outside SOURCE_ROOT;
#  - every header is compiled on its own, in its area, so that a header that
#    no source of its area includes is checked too; PROGRAM depends on that;
#  - the link lines agree with the layers, or the configure stops.
# A target belongs to the area of its sources; an interface library without
# sources to the area its name ends with (npc_ports: ports).

set(NPC_LAYERS_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_includes.sh)
set_property(GLOBAL PROPERTY NPC_LAYERS "")

function(npc_layer area)
  set_property(GLOBAL APPEND PROPERTY NPC_LAYERS ${area})
  set_property(GLOBAL PROPERTY NPC_LAYER_${area} ${ARGN})
endfunction()

# The targets defined in dir and below it.
function(npc_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    npc_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The area of a target of root, or "" for none.
function(npc_area_of target root out)
  get_target_property(type ${target} TYPE)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  get_property(layers GLOBAL PROPERTY NPC_LAYERS)
  set(area "")
  if(sources)
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
      cmake_path(IS_PREFIX root ${path} NORMALIZE inside)
      if(NOT inside)
        message(FATAL_ERROR "${target}: its source ${source} lies outside ${root}")
      endif()
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${root} OUTPUT_VARIABLE relative)
      string(REGEX REPLACE "/.*" "" first ${relative})
      if(area AND NOT first STREQUAL area)
        message(FATAL_ERROR "${target}: its sources lie in two areas, ${area} and ${first}")
      endif()
      set(area ${first})
    endforeach()
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    string(REGEX REPLACE "^.*_" "" area ${target})
  endif()
  if(area AND NOT area IN_LIST layers)
    message(FATAL_ERROR "${target}: ${root}/${area} has no layer")
  endif()
  set(${out} ${area} PARENT_SCOPE)
endfunction()

# Runs each compile of target under the check, with the layer of area.
function(npc_check_compiles target area root generated)
  get_property(used GLOBAL PROPERTY NPC_LAYER_${area})
  string(REPLACE ";" "," used "${used}")
  get_target_property(outer ${target} CXX_COMPILER_LAUNCHER)
  if(NOT outer)
    set(outer "")
  endif()
  set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
    ${NPC_LAYERS_CHECK} ${area} "${used}" ${root} ${generated} ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} -- ${outer})
endfunction()

function(npc_keep_layers)
  cmake_parse_arguments(K "" "SOURCE_ROOT;GENERATED_ROOT;PROGRAM" "" ${ARGN})
  get_property(layers GLOBAL PROPERTY NPC_LAYERS)

  # Every area has a layer, and each names what it reaches.
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${K_SOURCE_ROOT} ${K_SOURCE_ROOT}/*)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${K_SOURCE_ROOT}/${entry} AND NOT entry IN_LIST layers)
      message(FATAL_ERROR "${K_SOURCE_ROOT}/${entry} has no layer")
    endif()
  endforeach()
  foreach(area ${layers})
    get_property(used GLOBAL PROPERTY NPC_LAYER_${area})
    foreach(other ${used})
      if(NOT other IN_LIST layers)
        message(FATAL_ERROR "The layer of ${area} names ${other}, which has none")
      endif()
      get_property(through GLOBAL PROPERTY NPC_LAYER_${other})
      foreach(reached ${through})
        if(NOT reached IN_LIST used)
          message(FATAL_ERROR "The layer of ${area} names ${other}, which uses ${reached}: name ${reached} too")
        endif()
      endforeach()
    endforeach()
  endforeach()

  npc_targets_below(${K_SOURCE_ROOT} targets)
  foreach(target ${targets})
    npc_area_of(${target} ${K_SOURCE_ROOT} area)
    if(NOT area)
      continue()
    endif()
    set(area_of_${target} ${area})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "LIBRARY$")
      list(APPEND libraries_of_${area} ${target})
    endif()
  endforeach()

  # The link lines and the layers agree: no target links a library of an
  # area its layer does not name, and the libraries of each area reach (also
  # through one another) every area its layer names.
  foreach(target ${targets})
    set(area ${area_of_${target}})
    if(NOT area)
      continue()
    endif()
    get_property(used GLOBAL PROPERTY NPC_LAYER_${area})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
      npc_check_compiles(${target} ${area} ${K_SOURCE_ROOT} ${K_GENERATED_ROOT})
    endif()
    foreach(link ${links})
      if(TARGET ${link} AND DEFINED area_of_${link})
        set(to ${area_of_${link}})
        if(NOT to STREQUAL area AND NOT to IN_LIST used)
          message(FATAL_ERROR "${target} (${area}) links ${link} (${to}), which the layer of ${area} does not name")
        endif()
      endif()
    endforeach()
    set(queue ${links})
    set(seen "")
    while(queue)
      list(POP_FRONT queue link)
      if(NOT TARGET ${link} OR NOT DEFINED area_of_${link} OR link IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${link})
      list(APPEND reached_${area} ${area_of_${link}})
      get_target_property(more ${link} INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND queue ${more})
      endif()
    endwhile()
  endforeach()
  foreach(area ${layers})
    get_property(used GLOBAL PROPERTY NPC_LAYER_${area})
    foreach(other ${used})
      if(DEFINED libraries_of_${other} AND NOT other IN_LIST reached_${area})
        message(FATAL_ERROR "The layer of ${area} names ${other}, but no library of ${area} links one of ${other}")
      endif()
    endforeach()
  endforeach()

  # Each header on its own, linked to its area's targets for their include
  # folders and options.
  foreach(area ${layers})
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${K_SOURCE_ROOT} ${K_SOURCE_ROOT}/${area}/*.hpp ${K_SOURCE_ROOT}/${area}/*.h)
    if(NOT headers)
      continue()
    endif()
    set(units "")
    foreach(header ${headers})
      set(unit ${CMAKE_CURRENT_BINARY_DIR}/layers/${header}.cpp)
      file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n")
      list(APPEND units ${unit})
    endforeach()
    add_library(npc_headers_${area} OBJECT ${units})
    target_link_libraries(npc_headers_${area} PRIVATE ${libraries_of_${area}})
    npc_check_compiles(npc_headers_${area} ${area} ${K_SOURCE_ROOT} ${K_GENERATED_ROOT})
    if(K_PROGRAM)
      add_dependencies(${K_PROGRAM} npc_headers_${area})
    endif()
  endforeach()
endfunction()
