// The ExtractorModule's entry, above the command-line extractor and
// installation mode: parses the command tail and runs one of them. Never
// returns. The Loader does not call it by name: the DOS edition enters the
// module at its first byte, the host edition hands it to the platform.
#pragma once

[[noreturn]] void ExtractorMain();
