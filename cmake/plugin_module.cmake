# What the top-level build and the DLL's own build (dll/) share: the warnings,
# the plugin's code as the object library flacdec_core, and the one function
# that defines the module flacdec_plugin.plg. FLACDEC_ROOT is the tree's root.
get_filename_component(FLACDEC_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

set(FLACDEC_WARNINGS
    -Wall -Wextra -Werror -Wshadow -Wsuggest-override -Wnon-virtual-dtor
    -Wmissing-declarations -Wcast-qual -Wformat=2)

# The Windows DLL's fixed image base, which the tests check.
set(FLACDEC_DLL_IMAGE_BASE 6a400000)

# The plugin's code, shared by the module and the unit tests.
function(flacdec_add_core)
  add_library(flacdec_core OBJECT
    ${FLACDEC_ROOT}/plugin/plugin_open.cpp
    ${FLACDEC_ROOT}/plugin/descriptors.cpp
    ${FLACDEC_ROOT}/plugin/probe.cpp
    ${FLACDEC_ROOT}/plugin/codec.cpp
    ${FLACDEC_ROOT}/demux/byte_source.cpp
    ${FLACDEC_ROOT}/demux/decore_decoder.cpp
    ${FLACDEC_ROOT}/demux/entry_points.cpp
    ${FLACDEC_ROOT}/demux/frame_finder.cpp
    ${FLACDEC_ROOT}/demux/frame_header.cpp
    ${FLACDEC_ROOT}/demux/frame_index.cpp
    ${FLACDEC_ROOT}/demux/leading_tags.cpp
    ${FLACDEC_ROOT}/demux/pcm_pack.cpp
    ${FLACDEC_ROOT}/demux/stream_info.cpp
    ${FLACDEC_ROOT}/demux/stream_length.cpp
    ${FLACDEC_ROOT}/demux/stream_time.cpp
    ${FLACDEC_ROOT}/demux/tags.cpp
    ${FLACDEC_ROOT}/demux/timeline.cpp
    ${FLACDEC_ROOT}/demux/utf8.cpp)
  if(NOT WIN32)
    # Outside Windows the project supplies the system's text conversion itself.
    target_sources(flacdec_core PRIVATE
      ${FLACDEC_ROOT}/platform/ansi_text_1252.cpp ${FLACDEC_ROOT}/platform/best_fit_1252.cpp)
  endif()
  target_include_directories(flacdec_core PUBLIC ${FLACDEC_ROOT})
  target_compile_options(flacdec_core PRIVATE ${FLACDEC_WARNINGS})
  if(WIN32)
    # One section per function and object, so that the DLL's link drops what
    # it never reaches.
    target_compile_options(flacdec_core PRIVATE -ffunction-sections -fdata-sections)
  endif()
  set_target_properties(flacdec_core PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(flacdec_core PUBLIC flacdec_libflac)
endfunction()

# The module: flacdec_plugin.plg, exporting plugin_open alone, over
# flacdec_core. On Windows only the DLL's own build defines it.
function(flacdec_add_plugin_module)
  add_library(flacdec_plugin MODULE)
  set_target_properties(flacdec_plugin PROPERTIES PREFIX "" SUFFIX ".plg" OUTPUT_NAME flacdec_plugin)
  if(WIN32)
    # The host's operations by ordinal only, as the host's DLLs offer them.
    # The PE header states Windows XP (5.1), the oldest system it loads on;
    # only the code that can run is kept.
    target_link_libraries(flacdec_plugin PRIVATE flacdec_core ${FLACDEC_HOST_IMPORT_LIBS})
    target_link_options(flacdec_plugin PRIVATE
      -Wl,--major-os-version,5,--minor-os-version,1
      -Wl,--major-subsystem-version,5,--minor-subsystem-version,1
      -Wl,--gc-sections)
    add_dependencies(flacdec_plugin host_import_libs)
  else()
    target_link_libraries(flacdec_plugin PRIVATE flacdec_core ctformat ctcodec)
    target_link_options(flacdec_plugin PRIVATE
      -Wl,--version-script=${FLACDEC_ROOT}/plugin/exports.map)
    set_property(TARGET flacdec_plugin APPEND PROPERTY LINK_DEPENDS ${FLACDEC_ROOT}/plugin/exports.map)
  endif()
endfunction()
