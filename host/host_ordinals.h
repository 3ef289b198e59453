// The host libraries' operations and their ordinals: the one table from which
// the declarations, the stand-in host's exports and the Windows import
// definitions are all made. A line is
//   HOST_OPERATION(library, name, ordinal)
// CMake reads these lines as text to write the .def files, so keep one
// operation per line in exactly this form.
#ifndef FLACDEC_HOST_HOST_ORDINALS_H
#define FLACDEC_HOST_HOST_ORDINALS_H

#define HOST_OPERATIONS(HOST_OPERATION)                   \
    HOST_OPERATION(ctformat, host_new_packet, 22)            \
    HOST_OPERATION(ctformat, host_new_stream, 23)            \
    HOST_OPERATION(ctformat, host_register_input_format, 36) \
    HOST_OPERATION(ctformat, host_byte_read, 104)            \
    HOST_OPERATION(ctformat, host_byte_release, 229)         \
    HOST_OPERATION(ctformat, host_byte_handle, 238)          \
    HOST_OPERATION(ctformat, host_handle_size, 239)          \
    HOST_OPERATION(ctformat, host_byte_seek, 242)            \
    HOST_OPERATION(ctformat, host_byte_tell, 244)            \
    HOST_OPERATION(ctcodec, host_alloc_frame, 98)            \
    HOST_OPERATION(ctcodec, host_register_codec, 514)

#endif
