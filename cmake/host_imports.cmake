# The host libraries' operations by ordinal, read from the one table in
# host/host_ordinals.h. For each library two definition files are written:
# <library>.def, which the stand-in DLL exports by name and ordinal, and
# <library>-ordinals.def, from which the plugin's import library is made, so
# the plugin imports by ordinal and by no name.
file(STRINGS ${CMAKE_SOURCE_DIR}/host/host_ordinals.h table REGEX "^ *HOST_OPERATION\\(")
# The table's lines end in the macro's backslash, which would escape CMake's
# list separator.
string(REPLACE "\\" "" table "${table}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/host_ordinals.h)

set(FLACDEC_HOST_LIBRARIES ctformat ctcodec)
set(count 0)
foreach(library ${FLACDEC_HOST_LIBRARIES})
  set(by_name_${library} "LIBRARY ${library}.dll\nEXPORTS\n")
  set(by_ordinal_${library} "LIBRARY ${library}.dll\nEXPORTS\n")
endforeach()
foreach(line ${table})
  if(NOT line MATCHES "HOST_OPERATION\\(([a-z]+), *([a-z_]+), *([0-9]+)\\)")
    message(FATAL_ERROR "host_ordinals.h: cannot read '${line}'")
  endif()
  string(APPEND by_name_${CMAKE_MATCH_1} "    ${CMAKE_MATCH_2} @${CMAKE_MATCH_3}\n")
  string(APPEND by_ordinal_${CMAKE_MATCH_1} "    ${CMAKE_MATCH_2} @${CMAKE_MATCH_3} NONAME\n")
  math(EXPR count "${count} + 1")
endforeach()
if(NOT count EQUAL 11)
  message(FATAL_ERROR "host_ordinals.h: read ${count} operations, expected 11")
endif()

set(FLACDEC_HOST_IMPORT_LIBS)
foreach(library ${FLACDEC_HOST_LIBRARIES})
  set(def_dir ${CMAKE_BINARY_DIR}/host-imports)
  file(CONFIGURE OUTPUT ${def_dir}/${library}.def CONTENT "${by_name_${library}}")
  file(CONFIGURE OUTPUT ${def_dir}/${library}-ordinals.def CONTENT "${by_ordinal_${library}}")
  set(FLACDEC_HOST_DEF_${library} ${def_dir}/${library}.def)
  add_custom_command(
    OUTPUT ${def_dir}/lib${library}-ordinals.a
    COMMAND ${CMAKE_DLLTOOL} --input-def ${def_dir}/${library}-ordinals.def --dllname ${library}.dll
            --output-lib ${def_dir}/lib${library}-ordinals.a
    DEPENDS ${def_dir}/${library}-ordinals.def
    COMMENT "Import library of ${library}.dll by ordinal")
  list(APPEND FLACDEC_HOST_IMPORT_LIBS ${def_dir}/lib${library}-ordinals.a)
endforeach()
add_custom_target(host_import_libs DEPENDS ${FLACDEC_HOST_IMPORT_LIBS})
