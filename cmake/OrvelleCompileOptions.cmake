# Compiler settings every Orvelle target shares, as one interface target: the warnings and
# floating-point rules (alone in orvelle_warning_options, for the test programs that stand in for
# outside tools and so are built like them, without sanitizers) plus sanitizers and fuzzing.
add_library(orvelle_warning_options INTERFACE)
target_compile_options(orvelle_warning_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  # Painters and deterministic seeds compare floating-point results bit for bit.
  -ffp-contract=off -fno-fast-math)
# In a unity batch every source is an included file, so GCC takes a class a source defines around
# its own file-local types for one a header shares, and warns; each source is still its own file.
if(ORVELLE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(orvelle_warning_options INTERFACE -Wno-subobject-linkage)
endif()
if(ORVELLE_WERROR)
  target_compile_options(orvelle_warning_options INTERFACE -Werror)
endif()

add_library(orvelle_compile_options INTERFACE)
target_link_libraries(orvelle_compile_options INTERFACE orvelle_warning_options)

if(ORVELLE_SANITIZE)
  string(REPLACE "," ";" _sanitizers "${ORVELLE_SANITIZE}")
  foreach(_sanitizer IN LISTS _sanitizers)
    target_compile_options(orvelle_compile_options INTERFACE -fsanitize=${_sanitizer} -fno-omit-frame-pointer)
    target_link_options(orvelle_compile_options INTERFACE -fsanitize=${_sanitizer})
  endforeach()
endif()

# Fuzzing: every target is compiled with libFuzzer's coverage instrumentation, so the fuzzer sees
# inside the application library; only the programs in fuzz/ link the fuzzer itself.
if(ORVELLE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVELLE_FUZZ needs clang (make fuzz configures it)")
  endif()
  target_compile_options(orvelle_compile_options INTERFACE -fsanitize=fuzzer-no-link)
  target_link_options(orvelle_compile_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# mold links the test programs against the large application library faster than the default
# linker, which an incremental build mostly waits on.
include(CheckLinkerFlag)
find_program(ORVELLE_MOLD_LINKER mold)
if(ORVELLE_MOLD_LINKER)
  check_linker_flag(CXX "-fuse-ld=mold" ORVELLE_LINKER_MOLD_WORKS)
  if(ORVELLE_LINKER_MOLD_WORKS)
    add_link_options(-fuse-ld=mold)
  endif()
endif()

# Debug information of optimised builds: "full" (-g) for a debugger, or "lines" (-g1: functions
# and line tables, enough for crash stacks and sanitizer reports). Full information takes about
# a third of each compile here, so CI, which never attaches a debugger, asks for lines.
set(ORVELLE_DEBUG_INFO "full" CACHE STRING "Debug information in RelWithDebInfo builds: full or lines")
set_property(CACHE ORVELLE_DEBUG_INFO PROPERTY STRINGS full lines)
if(ORVELLE_DEBUG_INFO STREQUAL "lines")
  foreach(_language IN ITEMS C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${_language}_FLAGS_RELWITHDEBINFO
      "${CMAKE_${_language}_FLAGS_RELWITHDEBINFO}")
  endforeach()
elseif(NOT ORVELLE_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "ORVELLE_DEBUG_INFO must be full or lines, not '${ORVELLE_DEBUG_INFO}'")
endif()
