# The libraries the Windows and fuzz builds compile themselves come from
# Debian's source package of the very release installed for the Linux build;
# the bootstrap has made the packages' sources known to apt.

# The version of the i386 -dev package installed (Debian's, with its
# revision), its upstream version, and the release itself, without Debian's
# mark of a repacked tarball (+ds).
function(flacdec_debian_release dev_package out_version out_upstream out_release)
  execute_process(
    COMMAND dpkg-query -W -f=\${source:Version} ${dev_package}:i386
    OUTPUT_VARIABLE version RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR version STREQUAL "")
    message(FATAL_ERROR "${dev_package}:i386 is not installed; run scripts/bootstrap.sh first")
  endif()
  string(REGEX REPLACE "^[0-9]+:" "" upstream "${version}")
  string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
  string(REGEX REPLACE "[+~].*$" "" release "${upstream}")
  set(${out_version} ${version} PARENT_SCOPE)
  set(${out_upstream} ${upstream} PARENT_SCOPE)
  set(${out_release} ${release} PARENT_SCOPE)
endfunction()

# Unpacks source_package at version into fetch_dir, once: source_dir, which
# holds a CMakeLists.txt when unpacked, is where it lands.
function(flacdec_fetch_debian_source source_package version fetch_dir source_dir)
  if(EXISTS ${source_dir}/CMakeLists.txt)
    return()
  endif()
  file(REMOVE_RECURSE ${fetch_dir})
  file(MAKE_DIRECTORY ${fetch_dir})
  message(STATUS "Fetching the source of ${source_package} ${version}")
  execute_process(
    COMMAND apt-get source -qq ${source_package}=${version}
    WORKING_DIRECTORY ${fetch_dir} RESULT_VARIABLE result
    OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT result EQUAL 0 OR NOT EXISTS ${source_dir}/CMakeLists.txt)
    message(FATAL_ERROR "apt-get source ${source_package}=${version} failed; run scripts/bootstrap.sh first\n${errors}")
  endif()
endfunction()
