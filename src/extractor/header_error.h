// The one report of a damaged header, shared by the walk and extraction.
#pragma once

// "Header Error" and the bell, exit code 1; or, under the installer's
// service, the unwind its seam makes.
[[noreturn]] void HeaderErrorExit();
