# The instrument's editor window (the framework's widget library, NanoVG over OpenGL), shared by
# the plugin formats, and the standalone application brackwater-synth. Included by the plugins'
# CMakeLists.txt; sets bw_editor_on when the build has the editor.
option(BW_PLUGIN_EDITOR "Build the instrument's editor window and standalone application" ON)
set(bw_editor_on OFF)
if(NOT BW_PLUGIN_EDITOR)
  return()
endif()
if(WIN32)
  set(bw_editor_libs opengl32 gdi32 comdlg32)
elseif(NOT CMAKE_CROSSCOMPILING)
  set(OpenGL_GL_PREFERENCE LEGACY)
  find_package(OpenGL QUIET)
  find_package(X11 QUIET)
  if(NOT OPENGL_FOUND OR NOT X11_FOUND OR NOT X11_Xext_FOUND OR NOT X11_Xrandr_FOUND OR NOT X11_Xcursor_FOUND)
    message(STATUS "OpenGL or X11 (with Xext, Xrandr, Xcursor) not found: the plugins have no editor")
    return()
  endif()
  set(bw_editor_libs ${OPENGL_gl_LIBRARY} ${X11_X11_LIB} ${X11_Xext_LIB} ${X11_Xrandr_LIB} ${X11_Xcursor_LIB})
  set(bw_editor_defs HAVE_X11 HAVE_XEXT HAVE_XRANDR HAVE_XCURSOR)
else()
  return()
endif()
set(bw_editor_on ON)

set(bw_dgl_src ${BW_DPF_DIR}/dgl/src)
add_library(bw_dgl STATIC
  ${bw_dgl_src}/Application.cpp ${bw_dgl_src}/ApplicationPrivateData.cpp ${bw_dgl_src}/Color.cpp
  ${bw_dgl_src}/EventHandlers.cpp ${bw_dgl_src}/Geometry.cpp ${bw_dgl_src}/ImageBase.cpp
  ${bw_dgl_src}/ImageBaseWidgets.cpp ${bw_dgl_src}/Resources.cpp ${bw_dgl_src}/SubWidget.cpp
  ${bw_dgl_src}/SubWidgetPrivateData.cpp ${bw_dgl_src}/TopLevelWidget.cpp
  ${bw_dgl_src}/TopLevelWidgetPrivateData.cpp ${bw_dgl_src}/Widget.cpp ${bw_dgl_src}/WidgetPrivateData.cpp
  ${bw_dgl_src}/Window.cpp ${bw_dgl_src}/WindowPrivateData.cpp ${bw_dgl_src}/OpenGL.cpp
  ${bw_dgl_src}/NanoVG.cpp ${bw_dgl_src}/pugl.cpp)
target_include_directories(bw_dgl PUBLIC ${BW_DPF_DIR}/dgl ${BW_DPF_DIR}/distrho ${bw_dgl_src}/pugl-upstream/include)
target_compile_definitions(bw_dgl PUBLIC DGL_OPENGL HAVE_OPENGL HAVE_DGL ${bw_editor_defs})
target_link_libraries(bw_dgl PUBLIC ${bw_editor_libs})
set_target_properties(bw_dgl PROPERTIES POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
if(WIN32)
  target_compile_definitions(bw_dgl PUBLIC NOMINMAX)
  target_compile_options(bw_dgl PRIVATE -mstackrealign)
endif()

# The editor's own code: the window, and its model (which the tests use without a window).
add_library(bw_editor_model STATIC ${CMAKE_CURRENT_SOURCE_DIR}/ui/editor_model.cpp)
add_library(bw_editor STATIC ${CMAKE_CURRENT_SOURCE_DIR}/ui/editor_ui.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/editor_probe.cpp)
target_link_libraries(bw_editor_model PUBLIC bw_plugin_core)
# The bank's packed size is the toolkit's LZMA, which the host build has (the Windows plugins do
# without).
if(TARGET bw_lzma)
  target_compile_definitions(bw_editor_model PRIVATE BW_EDITOR_LZMA=1)
  target_link_libraries(bw_editor_model PUBLIC bw_lzma)
endif()
target_link_libraries(bw_editor PUBLIC bw_dgl bw_editor_model)
target_compile_definitions(bw_editor PUBLIC BW_PLUGIN_UI=1)
foreach(lib bw_editor bw_editor_model)
  target_include_directories(${lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
  target_compile_options(${lib} PRIVATE -Wall -Wextra $<$<BOOL:${BW_WERROR}>:-Werror>)
  set_target_properties(${lib} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    target_compile_options(${lib} PRIVATE -fexceptions -frtti -mstackrealign)
  endif()
endforeach()
# Every unit that reads the plugin's description sees the same one.
target_compile_definitions(bw_plugin_dsp PUBLIC BW_PLUGIN_UI=1)
