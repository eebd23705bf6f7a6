# The layers and what each may see, checked when the build is configured.
#
# A layer sees the targets it links, and through them whatever those make
# public; it may also name include folders of its own. Configuring fails when
# a layer sees a layer not listed after SEES, names a folder of the tree
# outside its own (and its EXTRA folders), or when a library or program of a
# layer's folder is in no layer. Tests, benchmarks, fuzz targets and examples
# are outside the layers and may reach anything.
#
#   bnpmml_layer(NAME TARGETS t... FOLDERS dir... [EXTRA dir...] [SEES layer...])
#
# A new library goes into a layer here, with the layers it builds on.
set(_bnpmml_layers "")

function(bnpmml_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TARGETS;FOLDERS;EXTRA;SEES")
  set(_bnpmml_layers ${_bnpmml_layers} ${name} PARENT_SCOPE)
  set(_bnpmml_layer_${name}_targets ${arg_TARGETS} PARENT_SCOPE)
  set(_bnpmml_layer_${name}_folders ${arg_FOLDERS} PARENT_SCOPE)
  set(_bnpmml_layer_${name}_extra ${arg_EXTRA} PARENT_SCOPE)
  set(_bnpmml_layer_${name}_sees ${arg_SEES} PARENT_SCOPE)
endfunction()

bnpmml_layer(outside TARGETS tarnvarlist bnmodel FOLDERS external standins)
bnpmml_layer(restore TARGETS bnpmml_objects bnpmml bnpmml_internal
             FOLDERS parser readers SEES outside)
# The XML formats parse under the restore's memory limit and convert text as
# it does: network builds parse_memory.cc and xml_text.cc in and reads their
# headers, and writes the settings' keywords from the restore's own list
# (settings_words.h).
bnpmml_layer(network TARGETS bnpmml_network FOLDERS network EXTRA parser
             SEES restore outside)
bnpmml_layer(inference TARGETS bnpmml_inference FOLDERS inference
             SEES network outside)
bnpmml_layer(learn TARGETS bnpmml_learn FOLDERS learn
             SEES inference network outside)
bnpmml_layer(cli TARGETS bnpmml_score bnpmml_cli FOLDERS cli
             SEES learn inference network restore outside)
bnpmml_layer(python TARGETS bnpmml_python FOLDERS python
             SEES learn inference network outside)

# `target` as named in a link list, with aliases and the link-only and
# build-tree wrappers taken off; empty for anything else.
function(_bnpmml_link_name entry out)
  string(REGEX REPLACE "^\\$<(LINK_ONLY|BUILD_INTERFACE):(.*)>$" "\\2" entry
         "${entry}")
  set(name "")
  if(NOT entry MATCHES "\\$<" AND TARGET "${entry}")
    get_target_property(aliased "${entry}" ALIASED_TARGET)
    if(aliased)
      set(name ${aliased})
    else()
      set(name ${entry})
    endif()
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Every target `target` compiles against: what it links, and what those make
# public, transitively.
function(_bnpmml_visible target out)
  get_target_property(direct ${target} LINK_LIBRARIES)
  set(pending "")
  foreach(entry IN LISTS direct)
    _bnpmml_link_name("${entry}" name)
    list(APPEND pending ${name})
  endforeach()
  set(seen "")
  while(pending)
    list(POP_FRONT pending name)
    if(name IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${name})
    get_target_property(public ${name} INTERFACE_LINK_LIBRARIES)
    foreach(entry IN LISTS public)
      _bnpmml_link_name("${entry}" next)
      list(APPEND pending ${next})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_bnpmml_layer_of target out)
  set(${out} "" PARENT_SCOPE)
  foreach(layer IN LISTS _bnpmml_layers)
    if(target IN_LIST _bnpmml_layer_${layer}_targets)
      set(${out} ${layer} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# The libraries and programs defined in `dir` and the folders below it.
function(_bnpmml_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _bnpmml_targets_below(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(bnpmml_check_layers)
  set(problems "")
  foreach(layer IN LISTS _bnpmml_layers)
    set(allowed_folders "")
    foreach(folder IN LISTS _bnpmml_layer_${layer}_folders
                            _bnpmml_layer_${layer}_extra)
      list(APPEND allowed_folders ${PROJECT_SOURCE_DIR}/${folder})
    endforeach()
    foreach(target IN LISTS _bnpmml_layer_${layer}_targets)
      if(NOT TARGET ${target})
        continue()  # not built in this configuration
      endif()
      _bnpmml_visible(${target} visible)
      foreach(other IN LISTS visible)
        _bnpmml_layer_of(${other} other_layer)
        if(other_layer AND NOT other_layer STREQUAL layer AND
           NOT other_layer IN_LIST _bnpmml_layer_${layer}_sees)
          string(APPEND problems
                 "\n  ${target} (${layer}) sees ${other} (${other_layer})")
        endif()
      endforeach()
      get_target_property(dirs ${target} INCLUDE_DIRECTORIES)
      foreach(dir IN LISTS dirs)
        string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" dir "${dir}")
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${dir}" NORMALIZE inside)
        if(NOT inside OR dir MATCHES "\\$<")
          continue()
        endif()
        set(own OFF)
        foreach(folder IN LISTS allowed_folders)
          cmake_path(IS_PREFIX folder "${dir}" NORMALIZE below)
          if(below)
            set(own ON)
          endif()
        endforeach()
        if(NOT own)
          string(APPEND problems
                 "\n  ${target} (${layer}) names the include folder ${dir}")
        endif()
      endforeach()
    endforeach()
    # Nothing built from a layer's folders is left out of the table.
    foreach(folder IN LISTS _bnpmml_layer_${layer}_folders)
      if(NOT IS_DIRECTORY ${PROJECT_BINARY_DIR}/${folder})
        continue()  # defined by the top-level list file, or not built
      endif()
      _bnpmml_targets_below(${PROJECT_SOURCE_DIR}/${folder} defined)
      foreach(target IN LISTS defined)
        get_target_property(type ${target} TYPE)
        _bnpmml_layer_of(${target} target_layer)
        if(NOT type STREQUAL "UTILITY" AND NOT target_layer)
          string(APPEND problems "\n  ${target} (in ${folder}/) is in no "
                                 "layer: add it in cmake/BnpmmlLayers.cmake")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "bnpmml: a layer reaches past those below it:"
                        "${problems}")
  endif()
endfunction()
