# What the top-level build and the DLL's own build (dll/) share: the warnings,
# the plugin's code as one object library per folder (FLACDEC_LIBRARIES), and
# the one function that defines the module flacdec_plugin.plg. FLACDEC_ROOT
# is the tree's root.
get_filename_component(FLACDEC_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

set(FLACDEC_WARNINGS
    -Wall -Wextra -Werror -Wshadow -Wsuggest-override -Wnon-virtual-dtor
    -Wmissing-declarations -Wcast-qual -Wformat=2)

# The Windows DLL's fixed image base, which the tests check.
set(FLACDEC_DLL_IMAGE_BASE 6a400000)

# The plugin's code: one object library per folder, each a layer that
# includes only the layers below it.
#   flacdec_entry     plugin/    plugin_open, the descriptors, the probe, the pass-through codec
#   flacdec_demux     demux/     the demuxer's entry points, stream time, tags to the host
#   flacdec_decoder   decoder/   DecoreDecoder over libFLAC: packets, timeline, recovery, seeks
#   flacdec_format    format/    the FLAC format as the plugin reads it itself
#   flacdec_io        io/        the host's byte stream as the plugin reads it
#   flacdec_platform  platform/  the Windows text call (outside Windows the project's own) and the x87 scope
# Object libraries pass their objects only to what links them directly, so
# the module, the tests and the benchmark each link the list
# FLACDEC_LIBRARIES. FLACDEC_CORE_OPTIONS are compile options for them all.
function(flacdec_add_core)
  set(root ${FLACDEC_ROOT})
  add_library(flacdec_entry OBJECT
    ${root}/plugin/plugin_open.cpp ${root}/plugin/descriptors.cpp ${root}/plugin/probe.cpp ${root}/plugin/codec.cpp)
  add_library(flacdec_demux OBJECT
    ${root}/demux/entry_points.cpp ${root}/demux/stream_time.cpp ${root}/demux/tags.cpp ${root}/demux/utf8.cpp)
  add_library(flacdec_decoder OBJECT
    ${root}/decoder/decore_decoder.cpp ${root}/decoder/flac_stream.cpp ${root}/decoder/frame_finder.cpp
    ${root}/decoder/frame_index.cpp ${root}/decoder/ogg_decoding.cpp ${root}/decoder/packet_buffer.cpp ${root}/decoder/pcm_pack.cpp
    ${root}/decoder/seeking.cpp ${root}/decoder/stream_opening.cpp ${root}/decoder/timeline.cpp)
  add_library(flacdec_format OBJECT
    ${root}/format/frame_body.cpp ${root}/format/frame_header.cpp ${root}/format/leading_tags.cpp ${root}/format/metadata_walk.cpp ${root}/format/ogg_page.cpp ${root}/format/stream_start.cpp
    ${root}/format/bare_frames.cpp ${root}/format/stream_info.cpp
    ${root}/format/stream_length.cpp)
  add_library(flacdec_io OBJECT ${root}/io/byte_source.cpp)
  set(libraries flacdec_entry flacdec_demux flacdec_decoder flacdec_format flacdec_io)
  if(WIN32)
    add_library(flacdec_platform INTERFACE)
    target_include_directories(flacdec_platform INTERFACE ${root})
  else()
    # Outside Windows the project supplies the system's text conversion itself.
    add_library(flacdec_platform OBJECT ${root}/platform/ansi_text_1252.cpp ${root}/platform/best_fit_1252.cpp)
    list(APPEND libraries flacdec_platform)
  endif()
  foreach(library IN LISTS libraries)
    target_include_directories(${library} PUBLIC ${root})
    target_compile_options(${library} PRIVATE ${FLACDEC_WARNINGS} ${FLACDEC_CORE_OPTIONS})
    if(WIN32)
      # One section per function and object, so that the DLL's link drops what
      # it never reaches.
      target_compile_options(${library} PRIVATE -ffunction-sections -fdata-sections)
    endif()
    set_target_properties(${library} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${library} PUBLIC flacdec_libflac)
  endforeach()
  set(FLACDEC_LIBRARIES ${libraries} PARENT_SCOPE)
endfunction()

# The module: flacdec_plugin.plg, exporting plugin_open alone, over
# FLACDEC_LIBRARIES. On Windows only the DLL's own build defines it.
function(flacdec_add_plugin_module)
  add_library(flacdec_plugin MODULE)
  set_target_properties(flacdec_plugin PROPERTIES PREFIX "" SUFFIX ".plg" OUTPUT_NAME flacdec_plugin)
  if(WIN32)
    # The host's operations by ordinal only, as the host's DLLs offer them.
    # The PE header states Windows XP (5.1), the oldest system it loads on;
    # only the code that can run is kept.
    target_link_libraries(flacdec_plugin PRIVATE ${FLACDEC_LIBRARIES} ${FLACDEC_HOST_IMPORT_LIBS})
    target_link_options(flacdec_plugin PRIVATE
      -Wl,--major-os-version,5,--minor-os-version,1
      -Wl,--major-subsystem-version,5,--minor-subsystem-version,1
      -Wl,--gc-sections)
    add_dependencies(flacdec_plugin host_import_libs)
  else()
    target_link_libraries(flacdec_plugin PRIVATE ${FLACDEC_LIBRARIES} ctformat ctcodec)
    target_link_options(flacdec_plugin PRIVATE
      -Wl,--version-script=${FLACDEC_ROOT}/plugin/exports.map)
    set_property(TARGET flacdec_plugin APPEND PROPERTY LINK_DEPENDS ${FLACDEC_ROOT}/plugin/exports.map)
  endif()
endfunction()
