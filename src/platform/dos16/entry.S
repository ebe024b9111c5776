// The program's first instructions, and the two far-memory helpers.
//
// DOS loads the image as the file holds it: the data image (guard bytes,
// constants, variables, the Loader's head block last), then the code. The
// entry runs where it was loaded (CS = load segment + CodeShiftParagraphs)
// and:
//   1. tells an 8086/80186 or an 80286 by the flags word (bits 12-15) and
//      ends there with a one-line message and exit code 1; everything up to
//      that point is 8086 code;
//   2. moves the code up to its own segment behind the data segment (the
//      data segment's variables, window and stack lie where the code was
//      loaded), copying downwards since the two places may overlap;
//   3. continues in the moved code, sets DS = ES = SS = the load segment and
//      ESP to the data segment's top with its high half zero;
//   4. zeroes everything from the variables to the top (variables, the
//      module's data area, the stack);
//   5. copies the command tail and the environment segment out of the prefix;
//   6. calls LoaderMain, which never returns.
        .code16

        .section .text.entry,"ax",@progbits
        .globl DosEntry
DosEntry:
        pushf
        popw    %ax
        movw    %ax, %cx
        andw    $0x0FFF, %ax            // an 8086 keeps bits 12-15 set
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      OldProcessor
        movw    %cx, %ax
        orw     $0x7000, %ax            // an 80286 in real mode keeps bits 12-14 clear
        pushw   %ax
        popf
        pushf
        popw    %ax
        pushw   %cx
        popf
        testw   $0x7000, %ax
        jnz     Processor386
OldProcessor:
        pushw   %cs
        popw    %ds
        movw    $OldProcessorText, %dx
        movb    $0x09, %ah
        call    DosInterrupt
        movw    $0x4C01, %ax
        call    DosInterrupt
OldProcessorText:
        .ascii  "KEVRA Small needs an 80386 or later processor.\r\n$"

Processor386:
        movw    %cs, %ax
        subw    $CodeShiftParagraphs, %ax       // the load segment
        movw    %ax, %ds
        movw    Layout, %bx                     // DataParagraphs
        addw    %ax, %bx                        // the code segment's final place
        movw    %bx, %es
        movw    %cs, %dx
        movw    %dx, %ds
        movw    $LoaderCodeEnd - 1, %si
        movw    %si, %di
        movw    $LoaderCodeSize, %cx
        std
        rep movsb
        cld
        pushw   %bx
        pushw   $Moved
        lretw
Moved:
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  Layout, %edx
        shll    $4, %edx                        // the data segment's top
        movw    %ax, %ss
        movl    %edx, %esp
        movw    $BssStart, %di
        movw    %dx, %cx
        subw    %di, %cx
        movw    %ax, %bp                        // not on the stack: it is zeroed too
        xorb    %al, %al
        rep stosb
        movw    %bp, %ax
        movw    %ax, ProgramSegment
        subw    $0x10, %ax
        movw    %ax, PrefixSegment
        movw    %ax, %ds
        movw    0x2C, %bx
        movw    $0x80, %si
        movw    $CommandTailCopy, %di
        movw    $128, %cx
        rep movsb
        movw    %es, %ax
        movw    %ax, %ds
        movw    %bx, EnvironmentSegment
        calll   _Z10LoaderMainv

// void CopyFar(uint16_t segment, uint16_t offset, const void* source, uint16_t count)
        .section .text.CopyFar,"ax",@progbits
        .globl CopyFar
CopyFar:
        pushl   %esi
        pushl   %edi
        pushw   %es
        movw    %ax, %es
        movzwl  %dx, %edi
        movzwl  %cx, %esi
        movzwl  14(%esp), %ecx
        rep movsb
        popw    %es
        popl    %edi
        popl    %esi
        retl

// void RunModule(uint16_t entry)
        .section .text.RunModule,"ax",@progbits
        .globl RunModule
RunModule:
        movzwl  Layout, %edx
        shll    $4, %edx
        movl    %edx, %esp
        movzwl  %ax, %eax
        jmpl    *%eax

        .bss
        .globl ProgramSegment, PrefixSegment, EnvironmentSegment, CommandTailCopy
ProgramSegment:     .skip 2
PrefixSegment:      .skip 2
EnvironmentSegment: .skip 2
CommandTailCopy:    .skip 128

        .section .note.GNU-stack,"",@progbits
