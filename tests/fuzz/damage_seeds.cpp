#include "tests/fuzz/damage_seeds.h"

#include "tests/fuzz/damage_streams.h"
#include "tests/fuzz/ogg_damage.h"

namespace damage {

namespace {

// Every Ogg stream undamaged with seeks, and each kind of page damage once,
// in a stream whose frames share pages and in one whose frames run over them.
void append_ogg_seeds(std::vector<NamedRecipe>& out) {
    for (std::size_t i = 0; i < ogg_streams().size(); ++i) {
        out.push_back({"whole_" + ogg_streams()[i].name,
                       ogg_recipe(static_cast<std::uint8_t>(i), {}, {seek_to_share(0.5), seek_to_sample(0, 3)})});
    }
    struct Case {
        const char* name;
        OggDamage damage;
    };
    const Case cases[] = {
        {"page_byte_flipped", ogg_flip(3, 300, 0xFF)},
        {"page_header_byte_flipped", ogg_flip(2, 10, 0x01)},
        {"pages_lost", ogg_lost_pages(4, 2)},
        {"cut_in_a_page", ogg_cut(3, 500)},
        {"garbage_between_pages", ogg_garbage(3, 700, 5)},
        {"garbage_with_page_headers", ogg_garbage(5, 1000, 9, true)},
        {"page_duplicated", ogg_duplicate(2, 2)},
    };
    const std::uint8_t shared_pages = 0;    // ogg_stereo8_1152_tags
    const std::uint8_t spanning_pages = 4;  // ogg_stereo16_16384_spanning
    for (const std::uint8_t stream : {shared_pages, spanning_pages}) {
        for (const Case& c : cases) {
            out.push_back({std::string(c.name) + "_" + ogg_streams()[stream].name,
                           ogg_recipe(stream, {c.damage}, {seek_to_share(0.45, 2), seek_to_share(0.9)})});
        }
    }
    out.push_back({"ogg_pages_lost_and_flipped_total_unstated",
                   ogg_recipe(2, {ogg_lost_pages(3, 1), ogg_flip(8, 40, 0x10)},
                              {seek_to_share(0.3, 2), seek_to_share(0.7), seek_to_share(0.05, 3)})});
}

}  // namespace

std::vector<NamedRecipe> seed_recipes() {
    std::vector<NamedRecipe> out;
    // Every stream undamaged: the whole play, a seek to the middle played to
    // the end, and one back to the start for three packets.
    for (std::size_t i = 0; i < streams().size(); ++i) {
        Recipe r;
        r.stream = static_cast<std::uint8_t>(i);
        r.seeks = {seek_to_share(0.5), seek_to_sample(0, 3)};
        out.push_back({"whole_" + streams()[i].name, r});
    }
    // Each kind of damage once, in a stream without digital silence.
    const std::uint8_t stereo24 = 6;
    struct Case {
        const char* name;
        Damage damage;
    };
    const Case cases[] = {
        {"crc_flip", flip(5, -1, 0xFF)},
        {"bit_flip_in_a_header", flip(3, 2, 0x01)},
        {"burst", burst(6, 100, 40, 7)},
        {"zeroed_run", zeroed(2, 10, 500)},
        {"random_insert", inserted_random(5, 0, 100, 3)},
        {"bytes_deleted", deleted(3, 20, 30)},
        {"frame_deleted", deleted_frames(7, 1)},
        {"frame_duplicated", duplicated_frame(2, 3)},
        {"cut_in_a_frame", cut_at(8, 200)},
        {"seek_offsets_wrong", metadata(kSeekPointOffset, kHuge, 5, 0, 1)},
        {"frame_of_another_rate", foreign_frames(4, 1, kOtherRate)},
        {"frame_of_a_rate_in_hertz_inserted", foreign_frames(6, 1, kRateInHertz, true)},
        {"frames_of_another_channel_count", foreign_frames(2, 3, kOtherChannels)},
        {"frames_of_another_depth_to_the_end", foreign_frames(7, 3, kOtherDepth)},
        {"seek_table_retyped", retyped_block(0)},
    };
    for (const Case& c : cases) {
        Recipe r;
        r.stream = stereo24;
        r.damage = {c.damage};
        r.seeks = {seek_to_share(0.45, 2), seek_to_share(0.9)};
        out.push_back({c.name, r});
    }
    // The other blocks a retype reaches: a comment block before the last,
    // and padding as the last block, of STREAMINFO's length and longer.
    struct Retype {
        const char* name;
        std::uint8_t stream;
        unsigned block;
    };
    const Retype retypes[] = {
        {"comment_block_retyped", 3, 1},
        {"padding_of_streaminfos_length_retyped", 8, 2},
        {"padding_retyped_in_a_stream_that_states_no_total", 11, 1},
    };
    for (const Retype& c : retypes) {
        Recipe r;
        r.stream = c.stream;
        r.damage = {retyped_block(c.block)};
        r.seeks = {seek_to_share(0.3, 2), seek_to_share(0.7)};
        out.push_back({c.name, r});
    }
    // A last block lengthened into the audio, in streams that state their
    // total and that do not, and a block before the last; files joined end
    // to end, played through before the seeks.
    struct Placed {
        const char* name;
        std::uint8_t stream;
        std::vector<Damage> damage;
    };
    const std::uint8_t six12_unstated = 5;
    const std::uint8_t mono16_padding = 8;
    const std::uint8_t stereo16_unstated_padding = 11;
    const Placed placed[] = {
        {"last_block_lengthened_into_a_frame", stereo24, {lengthened_block(0, kIntoFrame, 2)}},
        {"last_block_lengthened_to_a_frames_end", stereo24, {lengthened_block(0, kToFrameEnd, 1)}},
        {"last_block_lengthened_to_a_frames_end_total_unstated", six12_unstated, {lengthened_block(0, kToFrameEnd, 1)}},
        {"last_block_lengthened_into_a_frame_total_unstated", stereo16_unstated_padding,
         {lengthened_block(1, kIntoFrame, 3)}},
        {"last_block_lengthened_by_bytes", mono16_padding, {lengthened_block(2, kByBytes, 30000)}},
        {"block_before_the_last_lengthened_into_a_silent_frame", mono16_padding, {lengthened_block(0, kIntoFrame, 3)}},
        {"stream_joined_to_itself", stereo24, {joined_stream()}},
        {"stream_joined_to_itself_total_unstated", six12_unstated, {joined_stream()}},
        {"stream_joined_to_itself_its_last_frame_damaged", stereo24, {flip(10, -1, 0xFF), joined_stream()}},
        {"stream_joined_to_one_of_another_rate", stereo24, {joined_stream(kOtherRate)}},
        {"stream_joined_to_one_of_another_depth_total_unstated", six12_unstated, {joined_stream(kOtherDepth)}},
    };
    for (const Placed& c : placed) {
        Recipe r;
        r.stream = c.stream;
        r.damage = c.damage;
        r.seeks = {seek_to_share(0.4, 2), seek_to_share(0.9), seek_to_share(0.05, 3)};
        out.push_back({c.name, r});
    }
    append_ogg_seeds(out);
    return out;
}

}  // namespace damage
