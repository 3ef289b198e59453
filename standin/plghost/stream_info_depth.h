// What any host can read from a FLAC file itself: the bits per sample in the
// STREAMINFO block at its start, which tell plghost the packets' sample size.
#ifndef FLACDEC_STANDIN_PLGHOST_STREAM_INFO_DEPTH_H
#define FLACDEC_STANDIN_PLGHOST_STREAM_INFO_DEPTH_H

#include <string>

namespace standin {

// The depth stated by the STREAMINFO block that follows the "fLaC" marker;
// 0 when the file cannot be read or its first block is no STREAMINFO.
unsigned stream_info_depth(const std::string& path);

}  // namespace standin

#endif
