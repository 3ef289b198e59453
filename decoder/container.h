// What holds the FLAC stream: its own format, or Ogg pages. Chosen at the
// open; each container recovers from damage its own way (decore_decoder.h).
#ifndef FLACDEC_DECODER_CONTAINER_H
#define FLACDEC_DECODER_CONTAINER_H

enum class Container { kNative, kOgg };

#endif
