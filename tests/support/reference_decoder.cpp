/*
 * Decodes a FLAC stream in memory with libFLAC and collects its parameters and each frame's packed
 * PCM in a ReferenceStream. reference_decode hands the address of one State to libFLAC, which
 * passes it back to each callback: on_read feeds bytes from it, on_metadata and on_write fill the
 * output it points to, and on_error marks it. The two PCM methods then join the collected frames,
 * whole or with chosen ones silenced.
 */
#include "tests/support/reference_decoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

#include "tests/support/fixture_encoder.h"

namespace fixture {

namespace {

// Borrows the input and the output; both pointers have no default and must be set before the
// decoder is initialised.
struct State {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position = 0;
    ReferenceStream* out;
    bool error = false;
    std::uint64_t next_sample = 0;
};

FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    State& s = *static_cast<State*>(data);
    const std::size_t left = s.bytes->size() - s.position;
    if (left == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    // On entry *bytes is the buffer's capacity, on return the count delivered. With 10000 bytes
    // and a capacity of 8192 the calls give 8192, then 1808, then 0 with end of stream.
    const std::size_t n = *bytes < left ? *bytes : left;
    std::memcpy(buffer, s.bytes->data() + s.position, n);
    s.position += n;
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* data) {
    State& s = *static_cast<State*>(data);
    ReferenceFrame f;
    // A running sum of the block sizes delivered, not the position in the frame header: blocks of
    // 4096 start at 0, 4096, 8192.
    f.first_sample = s.next_sample;
    f.blocksize = frame->header.blocksize;
    s.next_sample += frame->header.blocksize;
    std::vector<std::int32_t> interleaved;
    // libFLAC delivers one array per channel; the packets want sample 0 of each channel, then
    // sample 1, and so on.
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
        for (unsigned c = 0; c < frame->header.channels; ++c) {
            interleaved.push_back(buffer[c][i]);
        }
    }
    f.pcm = packed_pcm(interleaved.data(), interleaved.size(), frame->header.bits_per_sample);
    s.out->frames.push_back(std::move(f));
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) {
        return;
    }
    ReferenceStream& out = *static_cast<State*>(data)->out;
    out.sample_rate = m->data.stream_info.sample_rate;
    out.channels = m->data.stream_info.channels;
    out.bits = m->data.stream_info.bits_per_sample;
    out.total_samples = m->data.stream_info.total_samples;
}

void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    // libFLAC can resynchronise after an error and still reach the end of the stream, so the error
    // has to be remembered for ok.
    static_cast<State*>(data)->error = true;
}

}  // namespace

std::vector<std::uint8_t> ReferenceStream::all_pcm() const {
    std::vector<std::uint8_t> out;
    for (const ReferenceFrame& f : frames) {
        out.insert(out.end(), f.pcm.begin(), f.pcm.end());
    }
    return out;
}

std::vector<std::uint8_t> ReferenceStream::pcm_with_silence(const std::vector<std::size_t>& silent) const {
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const std::vector<std::uint8_t>& pcm = frames[k].pcm;
        // silent holds frame indices; their order and repeats make no difference, and an index
        // past the last frame has no effect.
        if (std::find(silent.begin(), silent.end(), k) != silent.end()) {
            // Unsigned 8-bit samples rest at 0x80, signed 16-bit ones at zero.
            out.insert(out.end(), pcm.size(), bits == 8 ? 0x80 : 0x00);
        } else {
            out.insert(out.end(), pcm.begin(), pcm.end());
        }
    }
    return out;
}

ReferenceStream reference_decode(const std::vector<std::uint8_t>& bytes) {
    ReferenceStream out;
    State state;
    state.bytes = &bytes;
    state.out = &out;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) {
        return out;
    }
    // An Ogg stream through libFLAC's Ogg decoding.
    const bool ogg = bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
    // The four null callbacks are seek, tell, length and eof: the decode only runs forward, and
    // on_read itself reports the end.
    const FLAC__StreamDecoderInitStatus init =
        ogg ? FLAC__stream_decoder_init_ogg_stream(decoder, on_read, nullptr, nullptr, nullptr, nullptr, on_write,
                                                   on_metadata, on_error, &state)
            : FLAC__stream_decoder_init_stream(decoder, on_read, nullptr, nullptr, nullptr, nullptr, on_write,
                                               on_metadata, on_error, &state);
    if (init == FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        const bool decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder) != 0;
        // Frames decoded before a failure stay in the result, so callers must look at ok before
        // relying on them.
        out.ok = decoded && !state.error &&
                 FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
        FLAC__stream_decoder_finish(decoder);
    }
    // Needed even when the initialisation failed, as the decoder was already allocated.
    FLAC__stream_decoder_delete(decoder);
    return out;
}

}  // namespace fixture
