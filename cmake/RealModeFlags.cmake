# The one set of real-mode compiler flags (g++ -m16 for an 80386 in real
# mode, small model), and the one way to compile sources with them: an object
# library, so that the generator's own dependency scanning rebuilds an object
# when a header it includes changes. Linking and image writing stay custom
# commands over $<TARGET_OBJECTS:...>.
#
# Used by the DOS edition, the freestanding check of the core, the DOS
# installers and the installed KevraKit package.
include_guard(GLOBAL)

set(KEVRA_REAL_MODE_FLAGS
  -m16 -march=i386 -Os -ffreestanding -fno-pic
  -fno-asynchronous-unwind-tables -fno-stack-protector
  -mpreferred-stack-boundary=2 -fno-tree-loop-distribute-patterns
  -fomit-frame-pointer -mregparm=3 -malign-data=abi -Wall -Wextra
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions$<SEMICOLON>-fno-rtti$<SEMICOLON>-fno-threadsafe-statics>)

# Real-mode code is g++'s -m16 output; another compiler builds only the host
# programs.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_C_COMPILER_ID STREQUAL "GNU")
  set(KEVRA_REAL_MODE_SUPPORTED TRUE)
else()
  set(KEVRA_REAL_MODE_SUPPORTED FALSE)
endif()

# The GNU ld command line shared by every real-mode link.
set(KEVRA_REAL_MODE_LINKER ld -m elf_i386 -nostdlib --no-warn-rwx-segments --no-check-sections)

# kevra_add_real_mode_objects(NAME SOURCES file...
#                             [INCLUDE_DIRECTORIES dir...] [COMPILE_DEFINITIONS def...]
#                             [COMPILE_OPTIONS option...])
# An object library NAME of `SOURCES` (C++, C and .S) compiled with the
# real-mode flags and nothing else of the host build: options set for the
# host directories (warnings as errors aside, sanitizers) do not reach it.
function(kevra_add_real_mode_objects name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" ""
    "SOURCES;INCLUDE_DIRECTORIES;COMPILE_DEFINITIONS;COMPILE_OPTIONS")
  add_library(${name} OBJECT ${arg_SOURCES})
  set(options ${KEVRA_REAL_MODE_FLAGS} ${arg_COMPILE_OPTIONS})
  if(KEVRA_WERROR)
    list(APPEND options -Werror)
  endif()
  # Replaces, rather than adds to, what the directory would hand down.
  set_property(TARGET ${name} PROPERTY COMPILE_OPTIONS "${options}")
  set_property(TARGET ${name} PROPERTY LINK_OPTIONS "")
  set_target_properties(${name} PROPERTIES
    CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
    C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS ON
    POSITION_INDEPENDENT_CODE OFF)
  target_include_directories(${name} PRIVATE ${arg_INCLUDE_DIRECTORIES})
  target_compile_definitions(${name} PRIVATE ${arg_COMPILE_DEFINITIONS})
endfunction()
