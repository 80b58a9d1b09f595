# Exact single-precision arithmetic on every target: no contraction into fused multiply-adds,
# no fast-math, and on x86 SSE2 float math (not the x87 unit), so every build computes the
# same bits.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(bw_float_arch -msse2 -mfpmath=sse)
else()
  set(bw_float_arch)
endif()
# BW_WERROR turns the project's own warnings into errors (the test command builds with it).
option(BW_WERROR "Treat warnings in the project's own code as errors" OFF)
function(bw_exact_float target)
  target_compile_options(${target} PRIVATE
    -ffp-contract=off -fno-fast-math ${bw_float_arch} -fno-finite-math-only
    -Wall -Wextra $<$<BOOL:${BW_WERROR}>:-Werror>)
endfunction()
