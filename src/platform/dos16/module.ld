/* The ExtractorModule, linked against the Loader's symbols (--just-symbols):
 * its code runs at ModuleCodeBase of the code segment, right behind the
 * Loader's code; its data at ModuleDataBase of the data segment, behind the
 * Loader's variables. The flat binary is the code followed by the data.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_Z13ExtractorMainv)

SECTIONS
{
  .text ModuleCodeBase : AT(ModuleCodeBase)
  {
    KEEP(*(.text._Z13ExtractorMainv))
    *(.text .text.*)
  }
  ModuleCodeEnd = .;

  .data ModuleDataBase : AT(ModuleCodeEnd)
  {
    *(.rodata .rodata.*)
    *(.data .data.*)
  }
  .bss (NOLOAD) :
  {
    *(.bss .bss.*)
    *(COMMON)
  }
  ModuleDataEnd = .;

  .static_constructors (NOLOAD) : { *(.init_array .init_array.* .ctors .ctors.*) }
  /* Each object's view of the shared records, checked by the build; not
     part of the image. */
  .shared_layout 0 (INFO) : { KEEP(*(.shared_layout)) }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame) *(.eh_frame_hdr) }
}

ASSERT(SIZEOF(.static_constructors) == 0, "the module must have no static constructors")
ASSERT(ADDR(.text) == _Z13ExtractorMainv, "the module's entry must be its first byte")
