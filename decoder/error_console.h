// ErrorConsole: the decoder's one line on the console. The first decoding
// error reported while it is not quiet is printed; nothing else ever is.
#ifndef FLACDEC_DECODER_ERROR_CONSOLE_H
#define FLACDEC_DECODER_ERROR_CONSOLE_H

#include <FLAC/stream_decoder.h>

#include <cstdio>

class ErrorConsole {
public:
    void set_quiet(bool quiet) { quiet_ = quiet; }
    void report(::FLAC__StreamDecoderErrorStatus status) {
        if (quiet_ || printed_) {
            return;
        }
        printed_ = true;
        std::printf("ERROR: got error callback: err = %u (%s)\n", static_cast<unsigned>(status),
                    FLAC__StreamDecoderErrorStatusString[status]);
    }

private:
    bool quiet_ = false;
    bool printed_ = false;
};

#endif
