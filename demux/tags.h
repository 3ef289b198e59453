// Tag extraction: seven Vorbis comment fields of a VORBIS_COMMENT block into
// the host context, as text in the ANSI code page or as numbers.
#ifndef FLACDEC_DEMUX_TAGS_H
#define FLACDEC_DEMUX_TAGS_H

#include <FLAC/format.h>

#include "host/host_records.h"

// TITLE, ARTIST, ALBUM, COMMENT, DATE (the year), TRACKNUMBER and GENRE, in
// that order. A field the block does not hold, or whose value is not valid
// UTF-8, leaves its destination as it was. Reports nothing.
void extract_tags(const FLAC__StreamMetadata* block, HostFormatContext* ctx);

// Converts the value of the first entry named field (any letter case) into
// destination, which holds kHostTagTextCapacity bytes: terminated text of the
// ANSI code page, cut to the longest whole-character prefix that fits. False,
// destination untouched, when there is no such entry or its value is refused.
bool fetch_tag(const FLAC__StreamMetadata* block, const char* field, char* destination);

#endif
