/* A DOS installation program built with the kit, small model: the MZ
 * header, then one segment of code, data, zeroed data and stack, all
 * addressed from the load segment (CS = DS = SS). */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

StackSize = 4096;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT((32 + ImageSize) % 512)                   /* bytes in the last page */
    SHORT((32 + ImageSize + 511) / 512)             /* pages */
    SHORT(0)                                        /* relocation entries */
    SHORT(2)                                        /* header paragraphs */
    SHORT((MemoryEnd - ImageSize + 15) / 16)        /* minimum extra paragraphs */
    SHORT((MemoryEnd - ImageSize + 15) / 16)        /* maximum: no more */
    SHORT(0)                                        /* SS, from the load segment */
    SHORT(StackTop)                                 /* SP */
    SHORT(0)                                        /* checksum */
    SHORT(_start)                                   /* IP */
    SHORT(0)                                        /* CS */
    SHORT(0x1C)                                     /* relocation table */
    SHORT(0)                                        /* overlay */
    LONG(0)
  }

  .text 0 : AT(32)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .data ALIGN(16) : AT(32 + ADDR(.data))
  {
    *(.rodata .rodata.*)
    *(.data .data.*)
  }
  ImageSize = ADDR(.data) + SIZEOF(.data);
  .bss ImageSize (NOLOAD) :
  {
    BssStart = .;
    *(.bss .bss.*)
    *(COMMON)
    BssEnd = .;
  }
  StackTop = ALIGN(BssEnd, 16) + StackSize;
  MemoryEnd = StackTop;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame) *(.eh_frame_hdr) *(.init_array*) *(.ctors*) }
}

ASSERT(StackTop < 0xFFF0, "the installer must fit one 64 KB segment")
