# The libFLAC release the decoder was made for. The decoder relies on
# behaviours of that release that its interface does not promise (listed in
# decoder/decore_decoder.h, pinned by tests/decoder/libflac_behaviour_test.cpp),
# so every build refuses another release until they have been checked again.
set(FLACDEC_LIBFLAC_EXPECTED_VERSION 1.4.2)

# Fails the configure when the release found is not the one above.
function(flacdec_check_libflac_version found)
  if(NOT found STREQUAL FLACDEC_LIBFLAC_EXPECTED_VERSION)
    message(FATAL_ERROR
      "libFLAC ${found} is installed; the decoder is made for ${FLACDEC_LIBFLAC_EXPECTED_VERSION} "
      "(its list of libFLAC behaviours in decoder/decore_decoder.h): check each against the new release, "
      "then change FLACDEC_LIBFLAC_EXPECTED_VERSION (cmake/libflac_version.cmake)")
  endif()
endfunction()

# The libogg release libFLAC's Ogg decoding is built and tested with: what
# it does with a damaged page (drops it, the packets after a hole whole) is
# what the Ogg decoding relies on (decoder/ogg_decoding.h).
set(FLACDEC_LIBOGG_EXPECTED_VERSION 1.3.5)

function(flacdec_check_libogg_version found)
  if(NOT found STREQUAL FLACDEC_LIBOGG_EXPECTED_VERSION)
    message(FATAL_ERROR
      "libogg ${found} is installed; the decoder is made for ${FLACDEC_LIBOGG_EXPECTED_VERSION} "
      "(decoder/ogg_decoding.h): check its Ogg tests against the new release, "
      "then change FLACDEC_LIBOGG_EXPECTED_VERSION (cmake/libflac_version.cmake)")
  endif()
endfunction()
