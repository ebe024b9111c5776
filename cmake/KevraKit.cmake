# Building installation programs with the KEVRA Small installer kit, for
# both editions from one source:
#
#   find_package(KevraKit REQUIRED)
#   kevra_add_dos_installer(setup-dos OUTPUT SETUP.EXE setup.c)   # DOS .EXE (needs gcc)
#   kevra_add_host_installer(setup setup.c)                        # native, for `kevra`
#
# The program's main(argc, argv) gets the four letters of the self-extracting
# file as argv[1] on both editions. On DOS there is no C library: the kit
# brings the start code, main's arguments, memset and memcpy; the program
# talks to DOS itself (INT 21h) for anything beyond the kit's functions.
#
# Expects KEVRA_KIT_INCLUDE_DIR (kevra_installer.h) and KEVRA_KIT_DOS_DIR
# (the DOS kit's sources and link script), set by KevraKitConfig.cmake or by
# this source tree.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/RealModeFlags.cmake)

# kevra_add_host_installer(NAME source...): an executable NAME linked with
# the host kit (KevraKit::kit).
function(kevra_add_host_installer name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE KevraKit::kit)
endfunction()

# kevra_add_dos_installer(NAME [OUTPUT FILE] source...): a small-model DOS
# .EXE, FILE (relative to the current binary directory; default NAME in
# capitals + .EXE), made by the target NAME. Sources are C, C++ or .S, built
# with the real-mode flags as the object library NAME_objects (add include
# directories or definitions to that target). The target's property
# KEVRA_DOS_PROGRAM holds the file's full path.
function(kevra_add_dos_installer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT" "")
  if(NOT KEVRA_REAL_MODE_SUPPORTED)
    message(FATAL_ERROR "kevra_add_dos_installer(${name}): DOS programs are built with gcc/g++ -m16; "
      "the C and C++ compilers are ${CMAKE_C_COMPILER_ID}/${CMAKE_CXX_COMPILER_ID}")
  endif()
  if(NOT arg_OUTPUT)
    string(TOUPPER "${name}.EXE" arg_OUTPUT)
  endif()
  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} OUTPUT_VARIABLE output)
  set(kit ${KEVRA_KIT_DOS_DIR})
  kevra_add_real_mode_objects(${name}_objects
    SOURCES ${arg_UNPARSED_ARGUMENTS}
      ${kit}/kevra_installer_dos_start.S ${kit}/kevra_installer_dos_runtime.c
      ${kit}/kevra_installer_dos.c ${kit}/kevra_installer_dos_thunk.S ${kit}/kevra_installer_common.c
    INCLUDE_DIRECTORIES ${KEVRA_KIT_INCLUDE_DIR} ${kit}
    COMPILE_OPTIONS -ffunction-sections -fdata-sections)
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  get_filename_component(outputDir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    BYPRODUCTS ${elf}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outputDir}
    COMMAND ${KEVRA_REAL_MODE_LINKER} --gc-sections -T ${kit}/kevra_installer_dos.ld -o ${elf}
            $<TARGET_OBJECTS:${name}_objects>
    COMMAND ${CMAKE_OBJCOPY} -O binary ${elf} ${output}
    DEPENDS ${name}_objects $<TARGET_OBJECTS:${name}_objects> ${kit}/kevra_installer_dos.ld
    COMMENT "Linking the DOS installation program ${arg_OUTPUT}"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${output})
  set_target_properties(${name} PROPERTIES KEVRA_DOS_PROGRAM ${output})
endfunction()
