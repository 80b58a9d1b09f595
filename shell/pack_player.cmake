# Packs the linked player into the self-unpacking songplayer.exe with the host's songtool
# (`songtool pack`).
# usage: cmake -DSONGTOOL=... -DIN=... -DOUT=... -P pack_player.cmake
if(NOT EXISTS "${SONGTOOL}")
  message(FATAL_ERROR "packing ${OUT} needs songtool built for this machine at ${SONGTOOL}: "
    "run 'cmake --preset release && cmake --build --preset release --target songtool' first "
    "(or set BW_HOST_SONGTOOL)")
endif()
execute_process(COMMAND "${SONGTOOL}" pack "${IN}" -o "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "songtool pack failed for ${OUT}")
endif()
