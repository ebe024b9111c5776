# The one set of real-mode compiler flags, used by the freestanding check of
# the core and by the DOS edition.
set(KEVRA_REAL_MODE_FLAGS
  -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics
  -mpreferred-stack-boundary=2 -fno-tree-loop-distribute-patterns
  -fomit-frame-pointer -mregparm=3 -Wall -Wextra)
