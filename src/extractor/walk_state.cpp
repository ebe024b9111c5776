/*
 * Defines the walk record and the seams; as globals both start zeroed, so the seams are null.
 */
#include "extractor/walk_state.h"

WalkState walk_detail::Storage;
WalkServiceSeams WalkService;
