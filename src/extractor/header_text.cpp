/*
 * Reads the texts of the header in hand without passing the end of the header buffer;
 * ArchiveComment takes the comment to be the text behind the NUL that ends the name.
 */
#include "extractor/header_text.h"

#include "extractor/walk_state.h"
#include "loader/shared_context.h"

uint16_t BoundedLength(const char* text, const char* limit) {
    const char* p = text;
    while (p < limit && *p != '\0') ++p;
    return static_cast<uint16_t>(p - text);
}

const char* HeaderTextLimit() {
    return reinterpret_cast<const char*>(Shared.Header.Bytes) + sizeof Shared.Header.Bytes;
}

const char* ArchiveComment() {
    // ReadHeader ends every header's texts inside the buffer.
    const char* headerEnd = HeaderTextLimit();
    constexpr uint16_t ArchiveNameSearch = 512;
    const char* searchEnd = Walk.NamePart + ArchiveNameSearch;
    if (searchEnd > headerEnd) searchEnd = headerEnd;
    const char* nameEnd = Walk.NamePart + BoundedLength(Walk.NamePart, searchEnd);
    // A name with no NUL within the search, such as a damaged one, gives no comment.
    return nameEnd < searchEnd ? nameEnd + 1 : "";
}
