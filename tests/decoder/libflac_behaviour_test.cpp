// What the decoder takes from libFLAC and cannot see through its own
// interface: bare libFLAC++ over streams in memory, made by the fixture
// encoder. Each test pins one behaviour of the release the decoder was made
// for, so that a new release that changes it fails here by name.
#include <FLAC++/decoder.h>
#include <FLAC/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/bit_writer.h"
#include "tests/support/fixture_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One call of the write callback, as it came.
struct Handed {
    const FLAC__Frame* record = nullptr;
    std::uint64_t sample_number = 0;
    std::uint32_t blocksize = 0;
    std::vector<std::int32_t> pcm;  // interleaved
    bool every_subframe_constant_0 = false;
    std::uint16_t footer_crc = 0;
    bool has_position = false;
    FLAC__uint64 position = 0;  // get_decode_position() inside the callback
};

// libFLAC's stream decoder over bytes in memory, recording every callback.
class MemoryStream : public FLAC::Decoder::Stream {
public:
    explicit MemoryStream(Bytes bytes) : bytes_(std::move(bytes)) {}

    // init(), the given metadata type responded to besides STREAMINFO, and
    // the metadata read when read_metadata is set.
    // Through libFLAC's Ogg decoding when ogg is set.
    bool start(bool read_metadata = true, int respond = -1, bool ogg = false) {
        if (respond >= 0) {
            set_metadata_respond(static_cast<FLAC__MetadataType>(respond));
        }
        if ((ogg ? init_ogg() : init()) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            return false;
        }
        return !read_metadata || process_until_end_of_metadata();
    }
    FLAC__StreamDecoderState state() const { return get_state(); }
    // Where the next read starts.
    void move_to(std::size_t offset) { position_ = offset; }
    std::size_t size() const { return bytes_.size(); }

    std::vector<Handed> handed;
    std::vector<FLAC__StreamDecoderErrorStatus> errors;
    std::vector<FLAC__MetadataType> metadata;
    bool abort_writes = false;
    // Reads, those that came without an end-of-stream question since the
    // read before, and those for 0 bytes.
    unsigned reads = 0, reads_unasked = 0, reads_of_0 = 0;
    // The most bytes one read gives.
    std::size_t most_per_read = SIZE_MAX;
    // The offsets the seek callback was asked for, in order; while
    // refuse_seeks is set, it refuses every one.
    std::vector<FLAC__uint64> seeks;
    bool refuse_seeks = false;

protected:
    FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) override {
        ++reads;
        reads_unasked += asked_end_ ? 0 : 1;
        reads_of_0 += *bytes == 0 ? 1 : 0;
        asked_end_ = false;
        const std::size_t n =
            std::min({*bytes, most_per_read, bytes_.size() - std::min(position_, bytes_.size())});
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        *bytes = n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 offset) override {
        seeks.push_back(offset);
        if (refuse_seeks || offset > bytes_.size()) {
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }
        position_ = static_cast<std::size_t>(offset);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64* offset) override {
        *offset = position_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64* length) override {
        *length = bytes_.size();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    bool eof_callback() override {
        asked_end_ = true;
        return position_ >= bytes_.size();
    }
    FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame* frame, const FLAC__int32* const buffer[]) override {
        Handed h;
        h.record = frame;
        h.sample_number = frame->header.number.sample_number;
        h.blocksize = frame->header.blocksize;
        h.footer_crc = frame->footer.crc;
        h.every_subframe_constant_0 = true;
        for (unsigned c = 0; c < frame->header.channels; ++c) {
            h.every_subframe_constant_0 = h.every_subframe_constant_0 &&
                                          frame->subframes[c].type == FLAC__SUBFRAME_TYPE_CONSTANT &&
                                          frame->subframes[c].data.constant.value == 0;
        }
        for (unsigned i = 0; i < frame->header.blocksize; ++i) {
            for (unsigned c = 0; c < frame->header.channels; ++c) {
                h.pcm.push_back(buffer[c][i]);
            }
        }
        h.has_position = get_decode_position(&h.position);
        handed.push_back(std::move(h));
        return abort_writes ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    void metadata_callback(const FLAC__StreamMetadata* block) override { metadata.push_back(block->type); }
    void error_callback(FLAC__StreamDecoderErrorStatus status) override { errors.push_back(status); }

private:
    Bytes bytes_;
    std::size_t position_ = 0;
    bool asked_end_ = false;
};

std::string name_of(FLAC__StreamDecoderState state) { return FLAC__StreamDecoderStateString[state]; }

// The fixture's interleaved samples from first, count per channel.
std::vector<std::int32_t> pcm_of(const fixture::Fixture& f, std::uint64_t first, std::uint64_t count) {
    const auto begin = f.pcm.begin() + static_cast<long>(first * f.shape.channels);
    return {begin, begin + static_cast<long>(count * f.shape.channels)};
}

// The end of frame k, where the next one starts or the stream ends.
std::size_t end_of_frame(const fixture::Fixture& f, std::size_t k) {
    return k + 1 < f.frame_offsets.size() ? f.frame_offsets[k + 1] : f.bytes.size();
}

// Each frame of f handed over whole and intact, in order, through one record.
void expect_intact(const fixture::Fixture& f, const std::vector<Handed>& handed, std::size_t first_frame,
                   const std::string& what) {
    const std::uint64_t block = f.shape.blocksize;
    for (std::size_t i = 0; i < handed.size(); ++i) {
        const std::uint64_t first = (first_frame + i) * block;
        const std::uint64_t count = std::min<std::uint64_t>(block, f.pcm.size() / f.shape.channels - first);
        EXPECT_EQ(handed[i].record, handed[0].record) << what << ", frame " << first_frame + i;
        EXPECT_EQ(handed[i].sample_number, first) << what << ", frame " << first_frame + i;
        EXPECT_EQ(handed[i].blocksize, count) << what << ", frame " << first_frame + i;
        EXPECT_TRUE(handed[i].pcm == pcm_of(f, first, count)) << what << ", frame " << first_frame + i;
    }
}

constexpr FLAC__StreamDecoderState kFrameSync = FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;

TEST(Libflac, IsTheReleaseTheDecoderWasMadeFor) {
    // The build states the release (cmake/libflac_version.cmake); the
    // behaviours below are that release's.
    EXPECT_STREQ(FLAC__VERSION_STRING, FLACDEC_LIBFLAC_EXPECTED_VERSION);
}

TEST(Libflac, FramesCountedByNumberGetTheNumberTimesTheStreamInfoBlockSize) {
    // Frames of 65,536 samples carrying their frame number: STREAMINFO can
    // state that block size only as 0, and frame k then becomes sample 0
    // (k × 0); stated as 1, frame k becomes sample k.
    const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(16, 1, 65536, 3 * 65536 - 1000));
    for (const std::uint16_t stated : {0, 1}) {
        MemoryStream decoder(fixture::with_stream_info_block_sizes(f.bytes, stated, stated));
        ASSERT_TRUE(decoder.start());
        ASSERT_TRUE(decoder.process_until_end_of_stream());
        ASSERT_EQ(decoder.handed.size(), 3u) << "STREAMINFO " << stated;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(decoder.handed[k].sample_number, k * stated) << "STREAMINFO " << stated << ", frame " << k;
        }
        EXPECT_TRUE(decoder.errors.empty()) << "STREAMINFO " << stated;
    }
}

TEST(Libflac, FramesOf65536SamplesArriveWhole) {
    const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(16, 2, 65536, 2 * 65536 + 100));
    MemoryStream decoder(fixture::with_stream_info_block_sizes(f.bytes, 1, 1));
    ASSERT_TRUE(decoder.start());
    ASSERT_TRUE(decoder.process_until_end_of_stream());
    ASSERT_EQ(decoder.handed.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(decoder.handed[k].blocksize, k < 2 ? 65536u : 100u) << "frame " << k;
        EXPECT_TRUE(decoder.handed[k].pcm == pcm_of(f, k * 65536, decoder.handed[k].blocksize)) << "frame " << k;
    }
}

TEST(Libflac, SubframesTheFormatRefusesAreReportedBeforeTheFrameEndsAndNotHandedOver) {
    // Frame 0 of a 16-bit stereo stream of two channels coded apart, written
    // anew after its 6-byte header, its CRC-16 made to hold: each refusal
    // the body checks before a search's decode (format/frame_body.h) is
    // libFLAC's own, reported as it reads the subframe, not as a CRC-16
    // that fails. Two CONSTANT subframes, and a VERBATIM one of 15-bit
    // samples with zero padding, are handed over.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 4096 * 2));
    const Bytes header(f.bytes.begin() + static_cast<long>(f.frame_offsets[0]),
                       f.bytes.begin() + static_cast<long>(f.frame_offsets[0]) + 6);
    ASSERT_EQ(header[3] >> 4, 1) << "two channels coded apart";
    constexpr int kHanded = -1;
    struct Case {
        const char* what;
        void (*write)(fixture::BitWriter&);
        int status;  // the first error, or kHanded
    };
    const Case cases[] = {
        {"two CONSTANT subframes", [](fixture::BitWriter& w) { w.put(0x00, 8).put(1, 16).put(0x00, 8).put(2, 16); },
         kHanded},
        {"VERBATIM of 15-bit samples, then CONSTANT and zero padding",
         [](fixture::BitWriter& w) {
             w.put(0x03, 8).put(1, 1);
             for (int i = 0; i < 4096; ++i) {
                 w.put(0x0102, 15);
             }
             w.put(0x00, 8).put(2, 16);
         },
         kHanded},
        {"padding that is not zero",
         [](fixture::BitWriter& w) {
             w.put(0x03, 8).put(1, 1);
             for (int i = 0; i < 4096; ++i) {
                 w.put(0x0102, 15);
             }
             w.put(0x00, 8).put(2, 16).put(1, 7);
         },
         FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC},
        {"the padding bit of a subframe header", [](fixture::BitWriter& w) { w.put(0x80, 8).zeros(64); },
         FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC},
        {"a reserved type (2)", [](fixture::BitWriter& w) { w.put(0x04, 8).zeros(64); },
         FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM},
        {"a reserved type (FIXED order 5)", [](fixture::BitWriter& w) { w.put(0x1A, 8).zeros(64); },
         FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM},
        {"a reserved type (31)", [](fixture::BitWriter& w) { w.put(0x3E, 8).zeros(64); },
         FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM},
        {"residual method 2", [](fixture::BitWriter& w) { w.put(0x10, 8).put(2, 2).zeros(64); },
         FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM},
        {"a partition order past what the order allows",
         [](fixture::BitWriter& w) { w.put(0x18, 8).zeros(4 * 16).put(0, 2).put(11, 4).zeros(64); },
         FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC},
        {"LPC precision code 15", [](fixture::BitWriter& w) { w.put(0x40, 8).zeros(16).put(15, 4).zeros(64); },
         FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC},
        {"LPC with a negative shift",
         [](fixture::BitWriter& w) { w.put(0x40, 8).zeros(16).put(3, 4).put(0x1F, 5).zeros(64); },
         FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC},
    };
    for (const Case& c : cases) {
        fixture::BitWriter w(header);
        c.write(w);
        w.align().put(0, 16);
        Bytes frame = w.bytes();
        fixture::restamp_frame_crc16(frame, 0, frame.size());
        Bytes bytes(f.bytes.begin(), f.bytes.begin() + static_cast<long>(f.frame_offsets[0]));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        MemoryStream decoder(bytes);
        ASSERT_TRUE(decoder.start()) << c.what;
        decoder.process_until_end_of_stream();
        if (c.status == kHanded) {
            EXPECT_TRUE(decoder.errors.empty()) << c.what;
            EXPECT_EQ(decoder.handed.size(), 1u) << c.what;
        } else {
            ASSERT_FALSE(decoder.errors.empty()) << c.what;
            EXPECT_EQ(decoder.errors[0], c.status) << c.what;
            EXPECT_TRUE(decoder.handed.empty()) << c.what;
        }
    }
}

TEST(Libflac, AFrameWhoseCrc16FailsIsReportedAndNotHandedOver) {
    // The first and the last frame: no frame before the one, none after the
    // other, for libFLAC to see a gap from (a gap is the next test's).
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 6 * 4096));
    const std::size_t n = f.frame_offsets.size();
    for (const std::size_t k : {std::size_t{0}, n - 1}) {
        MemoryStream decoder(fixture::damage_frame_crc(f, k));
        ASSERT_TRUE(decoder.start());
        ASSERT_TRUE(decoder.process_until_end_of_stream());
        ASSERT_FALSE(decoder.errors.empty()) << "frame " << k;
        EXPECT_EQ(decoder.errors[0], FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH) << "frame " << k;
        ASSERT_EQ(decoder.handed.size(), n - 1) << "frame " << k;
        expect_intact(f, decoder.handed, k == 0 ? 1 : 0, "damaged frame " + std::to_string(k));
    }
}

TEST(Libflac, AGapIsFilledWithMadeUpFramesThatZeroTheFrameAfterItUntilAFlush) {
    // Frame 2 of 6 gone, at frame boundaries or by its CRC-16. libFLAC sees
    // the gap when frame 3 decodes, hands over made-up frames for it, and
    // then frame 3 with the made-up frames' zeroes in its buffers. Flushed
    // and read again, frame 3 arrives intact, with nothing before it.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 6 * 4096));
    Bytes deleted = f.bytes;
    deleted.erase(deleted.begin() + static_cast<long>(f.frame_offsets[2]),
                  deleted.begin() + static_cast<long>(f.frame_offsets[3]));
    struct Case {
        const char* gap;
        Bytes bytes;
        std::size_t frame_3_offset;
    };
    for (const Case& c : {Case{"frame 2 deleted", deleted, f.frame_offsets[2]},
                          Case{"frame 2's CRC-16 damaged", fixture::damage_frame_crc(f, 2), f.frame_offsets[3]}}) {
        MemoryStream decoder(c.bytes);
        ASSERT_TRUE(decoder.start());
        for (int i = 0; i < 12 && decoder.handed.size() < 2; ++i) {
            ASSERT_TRUE(decoder.process_single()) << c.gap;
        }
        ASSERT_EQ(decoder.handed.size(), 2u) << c.gap;
        expect_intact(f, decoder.handed, 0, c.gap);
        const FLAC__Frame* const decoded = decoder.handed[0].record;

        // The made-up frames and frame 3 come in the one process_single()
        // that decodes frame 3.
        for (int i = 0; i < 12 && decoder.handed.size() == 2; ++i) {
            ASSERT_TRUE(decoder.process_single()) << c.gap;
        }
        ASSERT_GE(decoder.handed.size(), 4u) << c.gap;
        const Handed& real = decoder.handed.back();
        EXPECT_EQ(real.record, decoded) << c.gap;
        EXPECT_EQ(real.sample_number, 3u * 4096) << c.gap;
        EXPECT_EQ(real.blocksize, 4096u) << c.gap;
        EXPECT_TRUE(std::all_of(real.pcm.begin(), real.pcm.end(), [](std::int32_t s) { return s == 0; })) << c.gap;
        std::uint64_t next = 2 * 4096;
        for (std::size_t i = 2; i + 1 < decoder.handed.size(); ++i) {
            const Handed& made_up = decoder.handed[i];
            EXPECT_NE(made_up.record, decoded) << c.gap;
            EXPECT_TRUE(made_up.every_subframe_constant_0) << c.gap;
            EXPECT_TRUE(std::all_of(made_up.pcm.begin(), made_up.pcm.end(), [](std::int32_t s) { return s == 0; }))
                << c.gap;
            EXPECT_EQ(made_up.sample_number, next) << c.gap;
            next += made_up.blocksize;
        }
        EXPECT_EQ(next, 3u * 4096) << c.gap;

        decoder.handed.clear();
        decoder.move_to(c.frame_3_offset);
        ASSERT_TRUE(decoder.flush()) << c.gap;
        ASSERT_TRUE(decoder.process_until_end_of_stream()) << c.gap;
        ASSERT_EQ(decoder.handed.size(), 3u) << c.gap;
        EXPECT_EQ(decoder.handed[0].record, decoded) << c.gap;
        expect_intact(f, decoder.handed, 3, std::string(c.gap) + ", after the flush");
    }
}

TEST(Libflac, InOggAPageLostOrFailingItsCrcIsAGapFilledWithFramesOfNoCrcThatZeroTheFrameAfterIt) {
    // libogg drops the page and the packets cut by it, and reports nothing;
    // libFLAC meets the next intact frame, fills the gap as in native FLAC
    // (its frames numbered on from the last one handed over, every subframe
    // a constant 0 and a CRC of 0), and zeroes that frame (see
    // decoder/ogg_decoding.h).
    const fixture::Fixture f = fixture::make_ogg(fixture::shaped(16, 2, 1152, 30000));
    const std::vector<fixture::OggPageSpan> pages = fixture::ogg_pages(f.bytes);
    const std::size_t k = pages.size() / 2;
    Bytes flipped = f.bytes;
    fixture::flip_byte(flipped, pages[k].offset + pages[k].bytes / 2);
    for (const Bytes& bytes : {fixture::without_page(f.bytes, k), flipped}) {
        MemoryStream decoder(bytes);
        ASSERT_TRUE(decoder.start(true, -1, true));
        ASSERT_TRUE(decoder.process_until_end_of_stream());
        EXPECT_TRUE(decoder.errors.empty());
        std::uint64_t end = 0;
        bool after_made_up = false;
        int zeroed = 0;
        for (const Handed& h : decoder.handed) {
            const bool silent = std::all_of(h.pcm.begin(), h.pcm.end(), [](std::int32_t v) { return v == 0; });
            EXPECT_EQ(h.sample_number, end);
            if (h.footer_crc == 0 && h.every_subframe_constant_0 && silent) {
                after_made_up = true;
            } else if (after_made_up) {
                // The real frame after the made-up ones, where the lost ones end.
                EXPECT_TRUE(silent) << h.sample_number;
                after_made_up = false;
                ++zeroed;
            } else {
                EXPECT_EQ(h.pcm, pcm_of(f, h.sample_number, h.blocksize)) << h.sample_number;
            }
            end = h.sample_number + h.blocksize;
        }
        EXPECT_EQ(zeroed, 1);
    }
}

TEST(Libflac, AWastedBitsCountOfTheDepthOrMoreGivesUpSilentlyInReadFrame) {
    // Frame 1's first subframe claims at least as many wasted bits as the
    // samples have: process_single() fails with no error reported and the
    // state left at READ_FRAME. A flush, with the source put at frame 2,
    // decodes again from there, with nothing made up before it.
    struct Case {
        unsigned bits, wasted;
    };
    for (const Case& c : {Case{16, 16}, Case{16, 17}, Case{8, 8}}) {
        const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(c.bits, 2, 1024, 4 * 1024));
        Bytes bytes = f.bytes;
        fixture::claim_wasted_bits(bytes, f, 1, c.wasted);
        const std::string what = std::to_string(c.bits) + " bits, " + std::to_string(c.wasted) + " wasted";
        MemoryStream decoder(bytes);
        ASSERT_TRUE(decoder.start());
        ASSERT_TRUE(decoder.process_single()) << what;
        ASSERT_EQ(decoder.handed.size(), 1u) << what;
        EXPECT_FALSE(decoder.process_single()) << what;
        EXPECT_EQ(decoder.handed.size(), 1u) << what;
        EXPECT_TRUE(decoder.errors.empty()) << what;
        EXPECT_EQ(name_of(decoder.state()), name_of(FLAC__STREAM_DECODER_READ_FRAME)) << what;

        decoder.handed.clear();
        decoder.move_to(f.frame_offsets[2]);
        ASSERT_TRUE(decoder.flush()) << what;
        EXPECT_EQ(name_of(decoder.state()), name_of(kFrameSync)) << what;
        ASSERT_TRUE(decoder.process_until_end_of_stream()) << what;
        ASSERT_EQ(decoder.handed.size(), 2u) << what;
        expect_intact(f, decoder.handed, 2, what);
    }
}

TEST(Libflac, TheDecodePositionInTheWriteCallbackIsWhereTheFrameEnds) {
    // Encoded frames of every size, and verbatim ones larger than libFLAC's
    // first read.
    for (const fixture::Fixture& f : {fixture::make(fixture::shaped(16, 2, 1152, 20000)),
                                      fixture::make_verbatim(fixture::shaped(24, 2, 16384, 40000))}) {
        MemoryStream decoder(f.bytes);
        ASSERT_TRUE(decoder.start());
        ASSERT_TRUE(decoder.process_until_end_of_stream());
        ASSERT_EQ(decoder.handed.size(), f.frame_offsets.size());
        for (std::size_t k = 0; k < decoder.handed.size(); ++k) {
            EXPECT_TRUE(decoder.handed[k].has_position) << "frame " << k;
            EXPECT_EQ(decoder.handed[k].position, end_of_frame(f, k)) << "frame " << k;
        }
    }
}

TEST(Libflac, AfterTheMetadataTheDecodePositionIsWhereTheFirstFrameStarts) {
    // Behind blocks read and blocks skipped, one of them larger than
    // libFLAC's first read, read at once and one byte at a time.
    fixture::StreamShape shape = fixture::shaped(16, 2, 4096, 10000);
    shape.seek_point_spacing = 4096;
    shape.comments = {"TITLE=x"};
    fixture::RawBlock padding;
    padding.type = fixture::kBlockPadding;
    padding.payload.assign(20000, 0);
    shape.extra_blocks = {padding};
    const fixture::Fixture f = fixture::make(shape);
    for (const int respond : {-1, int{FLAC__METADATA_TYPE_VORBIS_COMMENT}}) {
        for (const std::size_t most_per_read : {std::size_t{1}, f.bytes.size()}) {
            const std::string what = std::string(respond < 0 ? "comments skipped" : "comments read") +
                                     ", reads of at most " + std::to_string(most_per_read) + " bytes";
            MemoryStream decoder(f.bytes);
            decoder.most_per_read = most_per_read;
            ASSERT_TRUE(decoder.start(true, respond)) << what;
            FLAC__uint64 position = 0;
            ASSERT_TRUE(decoder.get_decode_position(&position)) << what;
            EXPECT_EQ(position, f.frame_offsets[0]) << what;
        }
    }
}

TEST(Libflac, InASeekTheDecodePositionInTheWriteCallbackIsWhereTheTargetFrameEnds) {
    // Where the whole frame ends, though it is handed over cut to begin at
    // the target: targets at a frame's start, inside frames and in the last
    // frame, found through seek points or without them, in frames smaller
    // and larger than libFLAC's first read.
    fixture::StreamShape with_points = fixture::shaped(16, 2, 1152, 20000);
    with_points.seek_point_spacing = 4096;
    struct Case {
        const char* stream;
        fixture::Fixture f;
    };
    const Case cases[] = {
        {"encoded, seek points", fixture::make(with_points)},
        {"encoded, no seek points", fixture::make(fixture::shaped(16, 2, 1152, 20000))},
        {"verbatim, 16,384 samples a frame", fixture::make_verbatim(fixture::shaped(24, 2, 16384, 40000))},
    };
    for (const Case& c : cases) {
        const std::uint64_t block = c.f.shape.blocksize;
        for (const std::uint64_t target : {std::uint64_t{0}, block + 1000, 2 * block, c.f.shape.samples - 1}) {
            const std::string what = std::string(c.stream) + ", target " + std::to_string(target);
            MemoryStream decoder(c.f.bytes);
            ASSERT_TRUE(decoder.start()) << what;
            ASSERT_TRUE(decoder.seek_absolute(target)) << what;
            ASSERT_EQ(decoder.handed.size(), 1u) << what;
            EXPECT_EQ(decoder.handed[0].sample_number, target) << what;
            EXPECT_TRUE(decoder.handed[0].has_position) << what;
            EXPECT_EQ(decoder.handed[0].position, end_of_frame(c.f, target / block)) << what;
        }
    }
}

TEST(Libflac, ASeekHandsOverOnlyTheTargetFrameFromTheTargetAndReportsNothingElse) {
    // The seek hands over the rest of the target frame alone: with the
    // target's sample number and the block size less what lies before the
    // target, through the decoded frames' record only when the target
    // starts the frame. Its search lands inside frames, where libFLAC loses
    // sync, yet no error reaches the client, nor any metadata, even when the
    // seek is what reads the metadata.
    fixture::StreamShape shape = fixture::shaped(16, 2, 4096, 10 * 4096);
    shape.seek_point_spacing = 2 * 4096;
    const fixture::Fixture f = fixture::make(shape);
    for (const bool metadata_first : {true, false}) {
        for (const std::uint64_t target : {3 * 4096 + 0, 3 * 4096 + 1000, 3 * 4096 + 4095, 7 * 4096 + 17, 40959}) {
            const std::string what =
                "target " + std::to_string(target) + (metadata_first ? ", after the metadata" : ", first thing");
            MemoryStream decoder(f.bytes);
            ASSERT_TRUE(decoder.start(metadata_first, FLAC__METADATA_TYPE_SEEKTABLE)) << what;
            decoder.metadata.clear();
            ASSERT_TRUE(decoder.seek_absolute(target)) << what;
            EXPECT_TRUE(decoder.metadata.empty()) << what;
            EXPECT_TRUE(decoder.errors.empty()) << what;
            ASSERT_EQ(decoder.handed.size(), 1u) << what;
            const std::uint64_t frame_end = (target / 4096 + 1) * 4096;
            EXPECT_EQ(decoder.handed[0].sample_number, target) << what;
            EXPECT_EQ(decoder.handed[0].blocksize, frame_end - target) << what;
            EXPECT_TRUE(decoder.handed[0].pcm == pcm_of(f, target, frame_end - target)) << what;
            EXPECT_EQ(name_of(decoder.state()), name_of(kFrameSync)) << what;
            if (frame_end < 10 * 4096) {
                ASSERT_TRUE(decoder.process_single()) << what;
                ASSERT_EQ(decoder.handed.size(), 2u) << what;
                EXPECT_EQ(decoder.handed[1].sample_number, frame_end) << what;
                EXPECT_EQ(decoder.handed[0].record == decoder.handed[1].record, target % 4096 == 0) << what;
            }
        }
    }
    // Outside a seek, the same loss of sync is reported.
    MemoryStream decoder(f.bytes);
    ASSERT_TRUE(decoder.start());
    decoder.move_to(f.frame_offsets[3] + 1);
    ASSERT_TRUE(decoder.process_single());
    ASSERT_FALSE(decoder.errors.empty());
    EXPECT_EQ(decoder.errors[0], FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
}

// The stream with every seek point's byte offset moved by delta.
Bytes with_seek_points_moved(const fixture::Fixture& f, std::uint64_t delta) {
    std::vector<fixture::RawBlock> blocks = fixture::metadata_blocks(f.bytes);
    for (fixture::RawBlock& block : blocks) {
        // Points of 18 bytes: sample number, byte offset (8 bytes each, big
        // endian), samples in the frame.
        for (std::size_t at = 0; block.type == fixture::kBlockSeekTable && at + 18 <= block.payload.size(); at += 18) {
            std::uint64_t offset = 0;
            for (std::size_t i = 0; i < 8; ++i) {
                offset = (offset << 8) | block.payload[at + 8 + i];
            }
            offset += delta;
            for (std::size_t i = 0; i < 8; ++i) {
                block.payload[at + 15 - i] = static_cast<std::uint8_t>(offset >> (8 * i));
            }
        }
    }
    return fixture::with_metadata(f, blocks);
}

TEST(Libflac, ASeekThatFindsNoTargetFrameLeavesSeekErrorAndAFlushSearchForFrameSync) {
    // From SEEK_ERROR a seek fails at once, until a flush; then decoding
    // goes on from where the source is put.
    fixture::StreamShape shape = fixture::shaped(16, 2, 4096, 10 * 4096);
    shape.seek_point_spacing = 2 * 4096;
    const fixture::Fixture f = fixture::make(shape);
    Bytes zeroed = f.bytes;
    std::fill(zeroed.begin() + static_cast<long>(f.frame_offsets[3]), zeroed.begin() + static_cast<long>(f.frame_offsets[8]), 0);
    // Frames of 65,536 samples, every one numbered sample 0 (STREAMINFO
    // states the block size as 0), so the search never finds a later one.
    const fixture::Fixture counted = fixture::make_verbatim(fixture::shaped(16, 2, 65536, 4 * 65536));
    struct Case {
        const char* stream;
        const fixture::Fixture& f;
        Bytes bytes;
        std::uint64_t target;
    };
    for (const Case& c : {Case{"frames 3 to 7 zeroed", f, zeroed, 5 * 4096 + 5},
                          Case{"seek points 100 bytes late", f, with_seek_points_moved(f, 100), 4 * 4096 + 5},
                          Case{"every frame numbered 0", counted, counted.bytes, 3 * 65536 + 5}}) {
        MemoryStream decoder(c.bytes);
        ASSERT_TRUE(decoder.start()) << c.stream;
        EXPECT_FALSE(decoder.seek_absolute(c.target)) << c.stream;
        EXPECT_EQ(name_of(decoder.state()), name_of(FLAC__STREAM_DECODER_SEEK_ERROR)) << c.stream;
        EXPECT_TRUE(decoder.handed.empty()) << c.stream;
        EXPECT_TRUE(decoder.errors.empty()) << c.stream;

        EXPECT_FALSE(decoder.seek_absolute(0)) << c.stream;
        EXPECT_EQ(name_of(decoder.state()), name_of(FLAC__STREAM_DECODER_SEEK_ERROR)) << c.stream;
        ASSERT_TRUE(decoder.flush()) << c.stream;
        EXPECT_EQ(name_of(decoder.state()), name_of(kFrameSync)) << c.stream;
        decoder.move_to(c.f.frame_offsets[1]);
        ASSERT_TRUE(decoder.process_single()) << c.stream;
        ASSERT_EQ(decoder.handed.size(), 1u) << c.stream;
        EXPECT_TRUE(decoder.handed[0].pcm == pcm_of(c.f, c.f.shape.blocksize, c.f.shape.blocksize)) << c.stream;
    }
}

TEST(Libflac, DecodedFramesComeThroughTheSameRecordAfterASeek) {
    // After a seek that handed its target over cut (through another
    // record) and after one that failed in SEEK_ERROR, each flushed as the
    // decoder does, the frames come through the record of those before.
    fixture::StreamShape shape = fixture::shaped(16, 2, 4096, 10 * 4096);
    shape.seek_point_spacing = 2 * 4096;
    const fixture::Fixture f = fixture::make(shape);
    struct Case {
        const char* seek;
        Bytes bytes;
        std::uint64_t target;
        bool lands;
    };
    for (const Case& c : {Case{"a seek that lands", f.bytes, 5 * 4096 + 100, true},
                          Case{"a seek that fails", with_seek_points_moved(f, 100), 4 * 4096 + 5, false}}) {
        MemoryStream decoder(c.bytes);
        ASSERT_TRUE(decoder.start()) << c.seek;
        ASSERT_TRUE(decoder.process_single()) << c.seek;
        ASSERT_EQ(decoder.handed.size(), 1u) << c.seek;
        const FLAC__Frame* const decoded = decoder.handed[0].record;
        EXPECT_EQ(decoder.seek_absolute(c.target), c.lands) << c.seek;

        decoder.handed.clear();
        ASSERT_TRUE(decoder.flush()) << c.seek;
        decoder.move_to(f.frame_offsets[7]);
        ASSERT_TRUE(decoder.process_until_end_of_stream()) << c.seek;
        ASSERT_EQ(decoder.handed.size(), 3u) << c.seek;
        EXPECT_EQ(decoder.handed[0].record, decoded) << c.seek;
        expect_intact(f, decoder.handed, 7, c.seek);
    }
}

TEST(Libflac, ASeekIntoTheFirstBlockOfFramesAllNumbered0TakesTheFrameTheSearchLandsOn) {
    // Every frame reads sample 0, so any frame holds a target below 65,536:
    // the search's first guess for a target near the block's end lies in
    // frame 0, the frame it finds after that is frame 1, and its samples
    // are handed over as the target's.
    const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(16, 1, 65536, 4 * 65536));
    for (const std::uint64_t target : {60000, 65535}) {
        MemoryStream decoder(f.bytes);
        ASSERT_TRUE(decoder.start());
        ASSERT_TRUE(decoder.seek_absolute(target)) << "target " << target;
        ASSERT_EQ(decoder.handed.size(), 1u) << "target " << target;
        EXPECT_EQ(decoder.handed[0].sample_number, target) << "target " << target;
        EXPECT_TRUE(decoder.handed[0].pcm == pcm_of(f, 65536 + target, 65536 - target)) << "target " << target;
    }
}

TEST(Libflac, ASeekToTheStatedTotalOrBeyondFailsAtOnceAndLeavesTheState) {
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 10000));
    for (const std::uint64_t target : {std::uint64_t{10000}, std::uint64_t{10001}, std::uint64_t{1} << 40}) {
        MemoryStream decoder(f.bytes);
        ASSERT_TRUE(decoder.start());
        const unsigned reads = decoder.reads;
        EXPECT_FALSE(decoder.seek_absolute(target)) << "target " << target;
        EXPECT_EQ(name_of(decoder.state()), name_of(kFrameSync)) << "target " << target;
        EXPECT_EQ(decoder.reads, reads) << "target " << target;
        EXPECT_TRUE(decoder.handed.empty()) << "target " << target;
    }
}

TEST(Libflac, TheEndIsAskedBeforeEveryReadAndNoReadIsForZeroBytes) {
    // Metadata, frames, a damaged frame, seeks forward and back, the end.
    fixture::StreamShape shape = fixture::shaped(16, 2, 1152, 40000);
    shape.seek_point_spacing = 4096;
    const fixture::Fixture f = fixture::make(shape);
    MemoryStream decoder(fixture::damage_frame_crc(f, 5));
    ASSERT_TRUE(decoder.start());
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(decoder.process_single());
    }
    ASSERT_TRUE(decoder.seek_absolute(30000));
    ASSERT_TRUE(decoder.seek_absolute(100));
    ASSERT_TRUE(decoder.process_until_end_of_stream());
    EXPECT_EQ(name_of(decoder.state()), name_of(FLAC__STREAM_DECODER_END_OF_STREAM));
    EXPECT_GT(decoder.reads, 10u);
    EXPECT_EQ(decoder.reads_unasked, 0u);
    EXPECT_EQ(decoder.reads_of_0, 0u);
}

TEST(Libflac, AVorbisCommentBlockBeyondItsLimitsFailsTheMetadataOnlyWhenRespondedTo) {
    // Responded to, libFLAC reads the block and fails; not responded to, it
    // skips the block unread and the metadata and frames read fine.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 10000));
    const fixture::RawBlock stream_info = fixture::metadata_blocks(f.bytes)[0];
    const fixture::RawBlock comments = fixture::vorbis_comment_block({"TITLE=x"}, "vendor");
    const fixture::RawBlock no_comments = fixture::vorbis_comment_block({}, "vendor");
    auto with_le32 = [](fixture::RawBlock block, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            block.payload[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return block;
    };
    const std::size_t count_at = 4 + std::string("vendor").size();  // behind the vendor string and its length
    struct Case {
        const char* block;
        fixture::RawBlock comments;
        bool fails;  // when responded to
        std::vector<FLAC__StreamDecoderErrorStatus> errors;
        FLAC__StreamDecoderState state;
    };
    const Case cases[] = {
        // The one entry read and the rest of the block skipped.
        {"100,000 comments", with_le32(comments, count_at, 100000), false, {}, kFrameSync},
        // Refused at the count, with the block's entry left unread.
        {"100,001 comments", with_le32(comments, count_at, 100001), true,
         {FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA}, kFrameSync},
        // Refused at the count, which ends the block: nothing is reported
        // and the state stays in the metadata.
        {"100,001 comments, the count last", with_le32(no_comments, count_at, 100001), true, {},
         FLAC__STREAM_DECODER_READ_METADATA},
        // The vendor string skipped, and the block's last 4 bytes with it
        // unread.
        {"a vendor past the block", with_le32(comments, 0, 1000), true,
         {FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA}, kFrameSync},
    };
    for (const Case& c : cases) {
        const Bytes bytes = fixture::with_metadata(f, {stream_info, c.comments});
        MemoryStream responding(bytes);
        EXPECT_EQ(responding.start(true, FLAC__METADATA_TYPE_VORBIS_COMMENT), !c.fails) << c.block;
        EXPECT_EQ(responding.errors, c.errors) << c.block;
        EXPECT_EQ(name_of(responding.state()), name_of(c.state)) << c.block;
        const std::vector<FLAC__MetadataType> reported =
            c.fails ? std::vector<FLAC__MetadataType>{FLAC__METADATA_TYPE_STREAMINFO}
                    : std::vector<FLAC__MetadataType>{FLAC__METADATA_TYPE_STREAMINFO, FLAC__METADATA_TYPE_VORBIS_COMMENT};
        EXPECT_EQ(responding.metadata, reported) << c.block;

        MemoryStream skipping(bytes);
        EXPECT_TRUE(skipping.start()) << c.block;
        EXPECT_TRUE(skipping.errors.empty()) << c.block;
        EXPECT_EQ(skipping.metadata, std::vector<FLAC__MetadataType>{FLAC__METADATA_TYPE_STREAMINFO}) << c.block;
        ASSERT_TRUE(skipping.process_until_end_of_stream()) << c.block;
        EXPECT_EQ(skipping.handed.size(), f.frame_offsets.size()) << c.block;
    }
}

TEST(Libflac, FlushAfterAnAbortedWriteGivesSearchForFrameSync) {
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 4 * 4096));
    MemoryStream decoder(f.bytes);
    ASSERT_TRUE(decoder.start());
    decoder.abort_writes = true;
    EXPECT_FALSE(decoder.process_single());
    EXPECT_EQ(name_of(decoder.state()), name_of(FLAC__STREAM_DECODER_ABORTED));
    EXPECT_TRUE(decoder.flush());
    EXPECT_EQ(name_of(decoder.state()), name_of(kFrameSync));
    // And decoding goes on from where the source is put.
    decoder.abort_writes = false;
    decoder.handed.clear();
    decoder.move_to(f.frame_offsets[2]);
    ASSERT_TRUE(decoder.process_until_end_of_stream());
    ASSERT_EQ(decoder.handed.size(), 2u);
    expect_intact(f, decoder.handed, 2, "after the flush");
}

TEST(Libflac, AFrameFailingPastItsHeaderIsRewoundThroughTheSeekCallbackOnceItsSyncLeftTheBufferAndARefusalLeavesSeekError) {
    // libFLAC goes back to just after the sync code of a frame that fails
    // past its header, having reported what failed (nothing when the
    // stream ends inside the frame): within its buffer when it has not gone
    // to the read callback since the sync code, else through the seek
    // callback, once, to the frame's offset plus 2. Read one byte at a time
    // it always seeks; this stream fits libFLAC's first read, and read at
    // once it seeks only for the end, which it met asking for more. A frame
    // whose header fails is not gone back to. A refused seek, as the
    // decoder refuses every one once it has taken over, fails
    // process_single() in SEEK_ERROR with nothing handed over; after a
    // flush decoding goes on from where the source is put.
    const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(16, 1, 256, 6 * 256));
    const std::size_t at = f.frame_offsets[2];
    // Behind the frame header: sync and codes (4 bytes), a one-byte frame
    // number, the block size in 16 bits and the CRC-8.
    const std::size_t subframe_at = at + 8;
    auto with_subframe_header = [&](std::uint8_t value) {
        Bytes bytes = f.bytes;
        bytes[subframe_at] = value;
        fixture::restamp_frame_crc16(bytes, at, f.frame_offsets[3]);
        return bytes;
    };
    Bytes header_damaged = f.bytes;
    fixture::flip_byte(header_damaged, subframe_at - 1);
    using Errors = std::vector<FLAC__StreamDecoderErrorStatus>;
    struct Case {
        const char* damage;
        Bytes bytes;
        bool seeks_read_bytewise;
        bool seeks_read_at_once;
        Errors reported;  // first
    };
    const Case cases[] = {
        {"its CRC-16", fixture::damage_frame_crc(f, 2), true, false,
         {FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH}},
        {"its subframe's padding bit", with_subframe_header(0x82), true, false,
         {FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC}},
        {"a reserved subframe type", with_subframe_header(0x04), true, false,
         {FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM}},
        {"the stream's end inside it", fixture::cut(f.bytes, at + 300), true, true, {}},
        {"its header's CRC-8", header_damaged, false, false, {FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER}},
    };
    for (const Case& c : cases) {
        for (const std::size_t most_per_read : {std::size_t{1}, c.bytes.size()}) {
            const std::string what = std::string("frame 2 failing by ") + c.damage + ", reads of at most " +
                                     std::to_string(most_per_read) + " bytes";
            MemoryStream decoder(c.bytes);
            decoder.most_per_read = most_per_read;
            decoder.refuse_seeks = true;
            ASSERT_TRUE(decoder.start()) << what;
            ASSERT_TRUE(decoder.process_single()) << what;
            ASSERT_TRUE(decoder.process_single()) << what;
            ASSERT_EQ(decoder.handed.size(), 2u) << what;

            const bool went_on = decoder.process_single();
            const bool seeks = most_per_read == 1 ? c.seeks_read_bytewise : c.seeks_read_at_once;
            const std::vector<FLAC__uint64> after_the_sync_code{at + 2};
            EXPECT_EQ(decoder.seeks, seeks ? after_the_sync_code : std::vector<FLAC__uint64>{}) << what;
            ASSERT_GE(decoder.errors.size(), c.reported.size()) << what;
            EXPECT_TRUE(std::equal(c.reported.begin(), c.reported.end(), decoder.errors.begin())) << what;
            if (!seeks) {
                EXPECT_TRUE(went_on) << what;
                EXPECT_NE(name_of(decoder.state()), name_of(FLAC__STREAM_DECODER_SEEK_ERROR)) << what;
                continue;
            }
            EXPECT_FALSE(went_on) << what;
            EXPECT_EQ(name_of(decoder.state()), name_of(FLAC__STREAM_DECODER_SEEK_ERROR)) << what;
            EXPECT_EQ(decoder.errors, c.reported) << what;
            EXPECT_EQ(decoder.handed.size(), 2u) << what;

            decoder.handed.clear();
            ASSERT_TRUE(decoder.flush()) << what;
            EXPECT_EQ(name_of(decoder.state()), name_of(kFrameSync)) << what;
            decoder.move_to(f.frame_offsets[1]);
            ASSERT_TRUE(decoder.process_single()) << what;
            ASSERT_EQ(decoder.handed.size(), 1u) << what;
            expect_intact(f, decoder.handed, 1, what + ", after the flush");
        }
    }
}


// The frames of f from frame k on, without the marker or any metadata.
Bytes frames_from(const fixture::Fixture& f, std::size_t k) {
    return Bytes(f.bytes.begin() + static_cast<long>(f.frame_offsets[k]), f.bytes.end());
}

TEST(Libflac, FramesWithoutMetadataDecodeButTheirPositionAndACutStreamsNumbersAndSeeksAreWrong) {
    // Bare frames stating their rate and depth decode, each handed over
    // intact. Yet the metadata ends past the first frame's sync code, not
    // where that frame starts; in a stream cut out of a longer one the last,
    // shorter frame is numbered by its own block size; and a seek there
    // fails. So the open shows libFLAC a STREAMINFO of its own making.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 10 * 4096 + 100));
    for (const std::size_t first : {std::size_t{0}, std::size_t{3}}) {
        const std::string what = "from frame " + std::to_string(first);
        MemoryStream decoder(frames_from(f, first));
        ASSERT_TRUE(decoder.start()) << what;
        EXPECT_TRUE(decoder.metadata.empty()) << what;
        FLAC__uint64 position = 0;
        ASSERT_TRUE(decoder.get_decode_position(&position)) << what;
        EXPECT_EQ(position, 2u) << what;
        ASSERT_TRUE(decoder.process_until_end_of_stream()) << what;
        EXPECT_TRUE(decoder.errors.empty()) << what;
        ASSERT_EQ(decoder.handed.size(), f.frame_offsets.size() - first) << what;
        for (std::size_t k = 0; k + 1 < decoder.handed.size(); ++k) {
            const std::uint64_t sample = (first + k) * 4096;
            EXPECT_EQ(decoder.handed[k].sample_number, sample) << what << ", frame " << first + k;
            EXPECT_TRUE(decoder.handed[k].pcm == pcm_of(f, sample, 4096)) << what << ", frame " << first + k;
        }
        EXPECT_EQ(decoder.handed.back().sample_number, first == 0 ? 10 * 4096 : 10 * 100) << what;
        EXPECT_TRUE(decoder.handed.back().pcm == pcm_of(f, 10 * 4096, 100)) << what;

        MemoryStream seeking(frames_from(f, first));
        ASSERT_TRUE(seeking.start()) << what;
        EXPECT_EQ(seeking.seek_absolute(5 * 4096 + 7), first == 0) << what;
    }
}

TEST(Libflac, WithoutStreamInfoAHeaderLeavingItsRateOrDepthToItIsUnparseableAndNotHandedOver) {
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 3 * 4096));
    struct Case {
        const char* what;
        std::size_t byte;
        std::uint8_t keep;  // the bits of that byte left; the code cleared is 0
    };
    for (const Case& c : {Case{"rate", 2, 0xF0}, Case{"depth", 3, 0xF1}}) {
        Bytes bytes = frames_from(f, 0);
        // Sync and codes, a 1-byte frame number, then the CRC-8.
        ASSERT_EQ(bytes[4], 0) << c.what;
        bytes[c.byte] &= c.keep;
        fixture::restamp_frame_header_crc8(bytes, 0, 5);
        fixture::restamp_frame_crc16(bytes, 0, f.frame_offsets[1] - f.frame_offsets[0]);
        MemoryStream decoder(bytes);
        ASSERT_TRUE(decoder.start()) << c.what;
        ASSERT_TRUE(decoder.process_single()) << c.what;
        ASSERT_FALSE(decoder.errors.empty()) << c.what;
        EXPECT_EQ(decoder.errors[0], FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM) << c.what;
        // The frame after it is the first handed over.
        ASSERT_EQ(decoder.handed.size(), 1u) << c.what;
        EXPECT_EQ(decoder.handed[0].sample_number, 4096u) << c.what;
    }
}

TEST(Libflac, AStreamInfoShorterThanItsFieldsFailsTheMetadataAndARateOf0DoesNot) {
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 3 * 4096));
    Bytes short_block = f.bytes;
    short_block[7] = 33;  // the block header's length, after the marker
    MemoryStream short_decoder(short_block);
    EXPECT_FALSE(short_decoder.start());
    EXPECT_TRUE(short_decoder.metadata.empty());

    Bytes rate_0 = f.bytes;
    // The 20-bit rate starts at payload byte 10.
    rate_0[8 + 10] = 0;
    rate_0[8 + 11] = 0;
    rate_0[8 + 12] &= 0x0F;
    MemoryStream rate_0_decoder(rate_0);
    ASSERT_TRUE(rate_0_decoder.start());
    EXPECT_EQ(rate_0_decoder.metadata.size(), 1u);
    ASSERT_TRUE(rate_0_decoder.process_until_end_of_stream());
    EXPECT_EQ(rate_0_decoder.handed.size(), f.frame_offsets.size());
    EXPECT_TRUE(rate_0_decoder.errors.empty());
}

}  // namespace
