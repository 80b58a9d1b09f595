# Packs the linked player into the self-unpacking songplayer.exe with the host's playerpack.
# usage: cmake -DPACKER=... -DIN=... -DOUT=... -P pack_player.cmake
if(NOT EXISTS "${PACKER}")
  message(FATAL_ERROR "packing ${OUT} needs playerpack built for this machine at ${PACKER}: "
    "run 'cmake --preset release && cmake --build --preset release --target songtool' first "
    "(or set BW_HOST_SONGTOOL to a songtool with playerpack beside it)")
endif()
execute_process(COMMAND "${PACKER}" "${IN}" -o "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "playerpack failed for ${OUT}")
endif()
