// The Loader: start-up (banner, own file, position at the module) and the
// hand-over (decode, verify and place the module, then enter it).
#pragma once

[[noreturn]] void LoaderMain();
