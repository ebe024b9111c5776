/*
 * Storage for the one text buffer that the listing and installation mode share.
 */
#include "extractor/line_buffer.h"

char LineBuffer[LineBufferSize];
