# Each layer library of the application sees only its own Qt modules' headers.
#
# Qt's module targets put the folder that holds every module (the Qt include root) on the include
# path of whoever links them, so a model could write <QtGui/QTransform> and compile. Here every Qt
# module target gets a root that depends on the target being compiled: one that sets
# ORVELLE_QT_INCLUDE_ROOT (the layer libraries, through orvelle_qt_layer_modules) sees a
# build-tree folder that holds links to its own modules only; every other target keeps Qt's root.

# Qt's include root: the folder of Qt6::Core's include folders that holds QtCore.
get_target_property(_core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
foreach(_folder IN LISTS _core_includes)
  if(IS_DIRECTORY "${_folder}/QtCore" AND NOT ORVELLE_QT_HEADERS_DIR)
    set(ORVELLE_QT_HEADERS_DIR "${_folder}")
  endif()
endforeach()
if(NOT ORVELLE_QT_HEADERS_DIR)
  message(FATAL_ERROR "The Qt include root was not found among Qt6::Core's include folders")
endif()

set(_layer_root "$<TARGET_PROPERTY:ORVELLE_QT_INCLUDE_ROOT>")
set(_consumer_root "$<IF:$<BOOL:${_layer_root}>,${_layer_root},${ORVELLE_QT_HEADERS_DIR}>")
foreach(_module IN ITEMS Platform Core Concurrent Network Gui Svg Widgets OpenGL OpenGLWidgets SvgWidgets Test DBus)
  if(TARGET Qt6::${_module})
    get_target_property(_aliased Qt6::${_module} ALIASED_TARGET)
    set(_target Qt6::${_module})
    if(_aliased)
      set(_target ${_aliased})
    endif()
    get_target_property(_includes ${_target} INTERFACE_INCLUDE_DIRECTORIES)
    if(_includes)
      list(TRANSFORM _includes REPLACE "^${ORVELLE_QT_HEADERS_DIR}$" "${_consumer_root}")
      set_target_properties(${_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_includes}")
    endif()
  endif()
endforeach()

# Gives `target` an include root of its own that holds only the Qt modules named after it.
function(orvelle_qt_layer_modules target)
  set(_root "${CMAKE_BINARY_DIR}/qt-layer-includes/${target}")
  file(REMOVE_RECURSE "${_root}")
  file(MAKE_DIRECTORY "${_root}")
  foreach(_module IN LISTS ARGN)
    file(CREATE_LINK "${ORVELLE_QT_HEADERS_DIR}/${_module}" "${_root}/${_module}" SYMBOLIC)
  endforeach()
  set_target_properties(${target} PROPERTIES ORVELLE_QT_INCLUDE_ROOT "${_root}")
endfunction()
