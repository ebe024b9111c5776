// The one place that issues INT 21h, and the register-call routine around it.
//
// DosInterrupt is the bare INT 21h as a near subroutine, written so that an
// 8086 can run it (the entry code's processor message uses it). DosCall is
// what the C++ wrappers call: it loads a DosRegisters record (pointer in
// EAX, the build's regparm convention), calls DosInterrupt, and stores the
// registers and flags back into the record.
//
// EXEC may return with SS:SP destroyed, so SS:SP are kept in the code
// segment across the call. A call nested inside EXEC (the child's service
// requests) keeps the outer pair on its own stack and puts it back.
        .code16
        .text

        .section .text.DosInterrupt,"ax",@progbits
        .globl DosInterrupt
DosInterrupt:
        int     $0x21
        ret

        .section .text.DosCall,"ax",@progbits
        .globl DosCall
DosCall:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushw   %ds
        pushw   %es
        movw    %ax, %bp                // the record; BP addresses through SS = our data
        movw    2(%bp), %bx
        movw    4(%bp), %cx
        movw    6(%bp), %dx
        movw    8(%bp), %si
        movw    10(%bp), %di
        movw    14(%bp), %es
        pushw   %bp
        pushw   %cs:SavedStackPointer
        pushw   %cs:SavedStackSegment
        movw    %ss, %cs:SavedStackSegment
        movw    %sp, %cs:SavedStackPointer
        movw    0(%bp), %ax
        movw    12(%bp), %ds
        call    DosInterrupt
        cli
        movw    %cs:SavedStackSegment, %ss
        movzwl  %cs:SavedStackPointer, %esp
        sti
        popw    %cs:SavedStackSegment
        popw    %cs:SavedStackPointer
        popw    %bp
        pushf
        popw    16(%bp)
        movw    %ax, 0(%bp)
        movw    %bx, 2(%bp)
        movw    %cx, 4(%bp)
        movw    %dx, 6(%bp)
        movw    %si, 8(%bp)
        movw    %di, 10(%bp)
        movw    %ds, 12(%bp)
        movw    %es, 14(%bp)
        popw    %es
        popw    %ds
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        cld
        retl

        .globl  SavedStackPointer
SavedStackSegment:
        .word   0
SavedStackPointer:
        .word   0

        .section .note.GNU-stack,"",@progbits
