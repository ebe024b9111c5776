// Start code of a DOS installation program built with the kit (small model:
// one segment for code, data and stack; link script kevra_installer_dos.ld).
// DOS enters with DS = ES = the program segment prefix and SS:SP from the MZ
// header. KevraDosStart (kevra_installer_dos_runtime.c) calls main.
        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start:
        movw    %ds, %bx                // the prefix
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cli
        movw    %ax, %ss
        movl    $StackTop, %esp
        sti
        cld
        movw    $BssStart, %di          // zero the uninitialised data
        movw    $BssEnd, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        pushw   %ds                     // the command tail, from the prefix
        movw    %bx, %ds
        movw    $0x80, %si
        movw    $CommandTail, %di
        movw    $128, %cx
        rep movsb
        popw    %ds
        movl    $CommandTail, %eax
        calll   KevraDosStart
        movb    $0x4C, %ah
        int     $0x21

        .section .bss.CommandTail,"aw",@nobits
CommandTail:
        .skip   128

        .section .note.GNU-stack,"",@progbits
