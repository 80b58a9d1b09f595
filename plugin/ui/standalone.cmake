# The instrument as an application, brackwater-synth: the plugin and its editor on JACK (the
# library is loaded when the program starts, so the build needs no JACK of its own).
add_executable(brackwater-synth ${BW_DPF_DIR}/distrho/DistrhoPluginMain.cpp ${BW_DPF_DIR}/distrho/DistrhoUIMain.cpp)
target_compile_definitions(brackwater-synth PRIVATE DISTRHO_PLUGIN_TARGET_JACK HAVE_JACK)
target_link_libraries(brackwater-synth PRIVATE bw_plugin_dsp bw_editor ${CMAKE_DL_LIBS})
set_target_properties(brackwater-synth PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
if(WIN32)
  target_link_options(brackwater-synth PRIVATE -static -static-libgcc -static-libstdc++)
  target_link_libraries(brackwater-synth PRIVATE ole32 winmm)
  target_compile_options(brackwater-synth PRIVATE -mstackrealign)
endif()
install(TARGETS brackwater-synth RUNTIME DESTINATION bin)
