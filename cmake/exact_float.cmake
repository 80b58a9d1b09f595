# Exact single-precision arithmetic on every target: SSE2 float math, no contraction,
# no fast-math, so the host and the 32-bit Windows build compute the same bits.
function(bw_exact_float target)
  target_compile_options(${target} PRIVATE
    -ffp-contract=off -fno-fast-math -msse2 -mfpmath=sse -fno-finite-math-only
    -Wall -Wextra)
endfunction()
