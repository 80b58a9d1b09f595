# Makes a program from the player and a song image with the host's songtool (`songtool exe`).
# usage: cmake -DSONGTOOL=... -DIMAGE=... -DSTUB=... -DOUT=... -DTEXT=... -DCAPTION=...
#        [-DSEED=N] -P pack_program.cmake
if(NOT EXISTS "${SONGTOOL}")
  message(FATAL_ERROR "packing ${OUT} needs songtool built for this machine at ${SONGTOOL}: "
    "run 'cmake --preset release && cmake --build --preset release --target songtool' first "
    "(or set BW_HOST_SONGTOOL)")
endif()
set(seed_args)
if(NOT "${SEED}" STREQUAL "")
  set(seed_args --seed "${SEED}")
endif()
execute_process(COMMAND "${SONGTOOL}" exe "${IMAGE}" -o "${OUT}" --stub "${STUB}"
  --text "${TEXT}" --caption "${CAPTION}" ${seed_args}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "songtool exe failed for ${OUT}")
endif()
