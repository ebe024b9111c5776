// The ExtractorModule's entry: parses the command tail and runs the
// command-line extractor or installation mode. Never returns.
#pragma once

[[noreturn]] void ExtractorMain();
