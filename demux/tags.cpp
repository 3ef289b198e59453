#include "demux/tags.h"

#include <FLAC/metadata.h>

#include <climits>
#include <cstring>

#include "demux/utf8.h"
#include "platform/ansi_text.h"

namespace {

constexpr int kCapacity = static_cast<int>(kHostTagTextCapacity);

// The one call of the system's conversion to the ANSI code page: no flags, no
// default character of our own. WCHAR is a 16-bit unit wherever it runs.
int to_ansi(const char16_t* units, int count, char* destination, int capacity) {
    static_assert(sizeof(WCHAR) == sizeof(char16_t), "16-bit units");
    return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(units), count, destination,
                               capacity, nullptr, nullptr);
}

// Bytes the first count units need in the ANSI code page.
int converted_size(const char16_t* units, int count) {
    if (count == 0) {
        return 0;
    }
    return to_ansi(units, count, nullptr, 0);
}

// Writes the longest prefix of the length units (terminator excluded) whose
// conversion leaves room for a terminator, then the terminator. Used when the
// whole value does not fit.
void convert_cut(const char16_t* units, int length, char* destination) {
    int low = 0;  // the longest prefix known to fit
    int high = length;
    while (low < high) {
        const int mid = low + (high - low + 1) / 2;
        const int size = converted_size(units, mid);
        if (size > 0 && size < kCapacity) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    int written = 0;
    if (low > 0) {
        written = to_ansi(units, low, destination, kCapacity - 1);
    }
    destination[written] = '\0';
}

// The leading number of text as atoi reads it: white space, an optional sign,
// decimal digits up to the first other character, 0 when there are none.
// Where atoi's result would not fit in an int (undefined in C) it saturates
// at INT_MAX or INT_MIN, as the Windows C runtime does.
int leading_number(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value >= limit) {
            value = limit;
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

bool fetch_tag(const FLAC__StreamMetadata* block, const char* field, char* destination) {
    const int index = FLAC__metadata_object_vorbiscomment_find_entry_from(block, 0, field);
    if (index < 0) {
        return false;
    }
    const FLAC__StreamMetadata_VorbisComment_Entry& entry =
        block->data.vorbis_comment.comments[index];
    // A matching entry holds a '=' within its length.
    const auto* equals =
        static_cast<const std::uint8_t*>(std::memchr(entry.entry, '=', entry.length));
    const std::uint8_t* value = equals + 1;
    const std::size_t available = entry.length - static_cast<std::size_t>(value - entry.entry);
    // The value ends at its first NUL; libFLAC keeps one after every entry's
    // bytes, so value[length] is a NUL either way.
    const void* nul = std::memchr(value, 0, available);
    const std::size_t length =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - value)
                       : available;

    const std::unique_ptr<char16_t[]> units = utf8_to_ucs2(value, length + 1);
    if (!units) {
        return false;
    }
    if (to_ansi(units.get(), -1, destination, kCapacity) == 0) {
        // Too long for the field: keep what fits rather than an unterminated
        // or half-written text.
        int unit_count = 0;
        while (units[unit_count] != 0) {
            ++unit_count;
        }
        convert_cut(units.get(), unit_count, destination);
    }
    return true;
}

void extract_tags(const FLAC__StreamMetadata* block, HostFormatContext* ctx) {
    fetch_tag(block, "TITLE", ctx->title);
    fetch_tag(block, "ARTIST", ctx->artist);
    fetch_tag(block, "ALBUM", ctx->album);
    fetch_tag(block, "COMMENT", ctx->comment);
    // One buffer serves both numbers; only its leading number is kept.
    char number[kHostTagTextCapacity];
    if (fetch_tag(block, "DATE", number)) {
        ctx->year = leading_number(number);
    }
    if (fetch_tag(block, "TRACKNUMBER", number)) {
        ctx->track = leading_number(number);
    }
    fetch_tag(block, "GENRE", ctx->genre);
}
