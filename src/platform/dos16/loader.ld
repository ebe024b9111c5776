/* The Loader image, small model.
 *
 * Data segment (VMA = offset in DS; the image starts with it, file order =
 * VMA order): 16 guard bytes, constants, variables, the Loader's head block
 * last, so that BuildParameters are the ten bytes before the entry code.
 * Behind it, not in the file: zero-initialised variables, the module's data
 * area, the stack (sized by the stub builder).
 *
 * Code segment: the code follows the head block in the file. Its VMAs start
 * at 16..31, congruent to its file place modulo 16, so that it runs both
 * where DOS loads it (CS = load segment + CodeShiftParagraphs) and at its own
 * segment behind the data segment, where the entry code moves it. The
 * module's code follows it there.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(DosEntry)

SECTIONS
{
  .data 0 : AT(0)
  {
    . = 16;
    *(.rodata .rodata.*)
    *(.data .data.*)
    KEEP(*(.loader_head))
  }
  HeadEnd = .;

  .text (16 + (HeadEnd & 15)) : AT(HeadEnd)
  {
    LoaderCodeStart = .;
    KEEP(*(.text.entry))
    *(.text .text.*)
    LoaderCodeEnd = .;
  }
  LoaderCodeSize = LoaderCodeEnd - LoaderCodeStart;
  CodeShiftParagraphs = (LOADADDR(.text) - ADDR(.text)) / 16;
  ModuleCodeBase = ALIGN(LoaderCodeEnd, 16);
  LoadImageEndInFile = 32 + LOADADDR(.text) + SIZEOF(.text);

  .bss HeadEnd (NOLOAD) :
  {
    BssStart = .;
    *(.bss .bss.*)
    *(COMMON)
  }
  ModuleDataBase = ALIGN(ADDR(.bss) + SIZEOF(.bss), 16);

  .static_constructors (NOLOAD) : { *(.init_array .init_array.* .ctors .ctors.*) }
  /* Each object's view of the shared records, checked by the build; not
     part of the image. */
  .shared_layout 0 (INFO) : { KEEP(*(.shared_layout)) }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame) *(.eh_frame_hdr) }
}

ASSERT(SIZEOF(.static_constructors) == 0, "the Loader must have no static constructors")
ASSERT(LOADADDR(.text) == HeadEnd, "the entry code must follow the head block")
ASSERT((LOADADDR(.text) - ADDR(.text)) % 16 == 0, "code VMA and file place must agree modulo 16")
ASSERT(DosEntry == LoaderCodeStart, "the entry code must come first")
