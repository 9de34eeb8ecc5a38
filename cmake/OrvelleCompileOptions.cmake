# Compiler settings every Orvelle target shares, as one interface target: the warnings and
# floating-point rules (alone in orvelle_warning_options, for the test programs that stand in for
# outside tools and so are built like them, without sanitizers) plus sanitizers and fuzzing.
add_library(orvelle_warning_options INTERFACE)
target_compile_options(orvelle_warning_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  # Painters and deterministic seeds compare floating-point results bit for bit.
  -ffp-contract=off -fno-fast-math)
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
