// void ProbeCall(struct Registers* r): loads AX, CX, DX, SI, DI, BP, DS and
// ES from the record, far-calls the service and stores what comes back.
        .code16
        .section .text.ProbeCall,"ax",@progbits
        .globl  ProbeCall
ProbeCall:
        pushal
        pushw   %ds
        pushw   %es
        movl    %eax, ProbePointer
        movl    %eax, %ebx
        movw    6(%bx), %si
        movw    8(%bx), %di
        movw    10(%bx), %bp
        movw    14(%bx), %es
        movw    0(%bx), %ax
        movw    2(%bx), %cx
        movw    4(%bx), %dx
        pushw   12(%bx)
        popw    %ds
        lcallw  *%ss:ProbeEntry
        pushw   %ds
        pushw   %es
        pushw   %bp
        pushw   %ss                     // SS is still ours
        popw    %ds
        movl    ProbePointer, %ebx
        popw    10(%bx)
        popw    14(%bx)
        popw    12(%bx)
        movw    %ax, 0(%bx)
        movw    %cx, 2(%bx)
        movw    %dx, 4(%bx)
        movw    %si, 6(%bx)
        movw    %di, 8(%bx)
        popw    %es
        popw    %ds
        popal
        retl

        .section .bss.ProbePointer,"aw",@nobits
        .balign 4
ProbePointer:
        .skip   4

        .section .note.GNU-stack,"",@progbits
