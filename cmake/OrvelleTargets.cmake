# Helpers that turn folders into targets, so a new area or test folder is one line (or none).

# Sources of one folder (not recursive), picked up again whenever files are added.
function(orvelle_sources_of out_var folder)
  file(GLOB _sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h")
  set(${out_var} ${_sources} PARENT_SCOPE)
endfunction()

# Adds the files of app/<area> to the layer libraries:
#   app/<area>/*.cpp and app/<area>/model/  -> orvelle_models   (QtCore only)
#   app/<area>/paint/                       -> orvelle_painters (QtGui)
#   app/<area>/view/                        -> orvelle_views    (QtWidgets)
# A folder that does not exist yet is simply skipped.
function(orvelle_app_area area)
  set(_root "${CMAKE_CURRENT_SOURCE_DIR}/${area}")
  orvelle_sources_of(_top "${_root}")
  orvelle_sources_of(_model "${_root}/model")
  orvelle_sources_of(_paint "${_root}/paint")
  orvelle_sources_of(_view "${_root}/view")
  target_sources(orvelle_models PRIVATE ${_top} ${_model})
  target_sources(orvelle_painters PRIVATE ${_paint})
  target_sources(orvelle_views PRIVATE ${_view})
endfunction()

# One GoogleTest executable per test folder: tests/<area>/**/*.cpp -> <area>_tests.
# Every test of it needs the generated media fixture.
function(orvelle_test_folder folder)
  get_filename_component(_name "${folder}" NAME)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h")
  if(NOT _sources)
    return()
  endif()
  set(_target "${_name}_tests")
  add_executable(${_target} ${_sources} "${PROJECT_SOURCE_DIR}/tests/support/main/test_main.cpp"
    "${PROJECT_SOURCE_DIR}/tests/support/main/crash_backtrace.cpp")
  target_link_libraries(${_target} PRIVATE orvelle_test_support ${ARGN})
  target_compile_options(${_target} PRIVATE "${ORVELLE_TEST_CODE_OPTIMIZATION}")
  add_dependencies(${_target} orvelle_test_helpers)
  gtest_discover_tests(${_target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES FIXTURES_REQUIRED orvelle_media ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
