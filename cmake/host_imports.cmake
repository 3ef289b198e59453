# The host libraries' operations by ordinal, from the one table in
# host/host_ordinals.txt. For each library two definition files are written:
# <library>.def, which the stand-in DLL exports by name and ordinal, and
# <library>-ordinals.def, from which the plugin's import library is made, so
# the plugin imports by ordinal and by no name. FLACDEC_HOST_ORDINALS_TEXT is
# the table as the package's README lists it.
set(FLACDEC_HOST_ORDINALS_FILE ${FLACDEC_ROOT}/host/host_ordinals.txt)
file(STRINGS ${FLACDEC_HOST_ORDINALS_FILE} rows REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FLACDEC_HOST_ORDINALS_FILE})

set(FLACDEC_HOST_LIBRARIES)
set(names)
foreach(row ${rows})
  if(NOT row MATCHES "^([a-z]+) +([1-9][0-9]*) +(host_[a-z_]+)$")
    message(FATAL_ERROR "host_ordinals.txt: cannot read '${row}'")
  endif()
  set(library ${CMAKE_MATCH_1})
  set(ordinal ${CMAKE_MATCH_2})
  set(name ${CMAKE_MATCH_3})
  if(NOT library IN_LIST FLACDEC_HOST_LIBRARIES)
    list(APPEND FLACDEC_HOST_LIBRARIES ${library})
    set(ordinals_${library})
    set(by_name_${library} "LIBRARY ${library}.dll\nEXPORTS\n")
    set(by_ordinal_${library} "LIBRARY ${library}.dll\nEXPORTS\n")
  endif()
  if(ordinal IN_LIST ordinals_${library} OR name IN_LIST names OR ordinal GREATER 65535)
    message(FATAL_ERROR "host_ordinals.txt: '${row}' repeats an ordinal or a name, or is out of range")
  endif()
  list(APPEND ordinals_${library} ${ordinal})
  list(APPEND names ${name})
  string(APPEND by_name_${library} "    ${name} @${ordinal}\n")
  string(APPEND by_ordinal_${library} "    ${name} @${ordinal} NONAME\n")
endforeach()

set(widest 0)
foreach(library ${FLACDEC_HOST_LIBRARIES})
  string(LENGTH "${library}.dll" width)
  if(width GREATER widest)
    set(widest ${width})
  endif()
endforeach()
set(FLACDEC_HOST_ORDINALS_TEXT)
set(FLACDEC_HOST_IMPORT_LIBS)
set(def_dir ${CMAKE_BINARY_DIR}/host-imports)
foreach(library ${FLACDEC_HOST_LIBRARIES})
  list(SORT ordinals_${library} COMPARE NATURAL)
  list(JOIN ordinals_${library} " " listed)
  set(label "${library}.dll")
  string(LENGTH "${label}" width)
  while(width LESS widest)
    string(APPEND label " ")
    math(EXPR width "${width} + 1")
  endwhile()
  string(APPEND FLACDEC_HOST_ORDINALS_TEXT "    ${label}  ${listed}\n")
  file(CONFIGURE OUTPUT ${def_dir}/${library}.def CONTENT "${by_name_${library}}")
  file(CONFIGURE OUTPUT ${def_dir}/${library}-ordinals.def CONTENT "${by_ordinal_${library}}")
  set(FLACDEC_HOST_DEF_${library} ${def_dir}/${library}.def)
  # Run where it writes: dlltool names the library's symbols after the path
  # it is given, which would put the build's path into the DLL.
  add_custom_command(
    OUTPUT ${def_dir}/lib${library}-ordinals.a
    COMMAND ${CMAKE_DLLTOOL} --input-def ${library}-ordinals.def --dllname ${library}.dll
            --output-lib lib${library}-ordinals.a
    WORKING_DIRECTORY ${def_dir}
    DEPENDS ${def_dir}/${library}-ordinals.def
    COMMENT "Import library of ${library}.dll by ordinal")
  list(APPEND FLACDEC_HOST_IMPORT_LIBS ${def_dir}/lib${library}-ordinals.a)
endforeach()
string(REGEX REPLACE "\n$" "" FLACDEC_HOST_ORDINALS_TEXT "${FLACDEC_HOST_ORDINALS_TEXT}")
add_custom_target(host_import_libs DEPENDS ${FLACDEC_HOST_IMPORT_LIBS})
