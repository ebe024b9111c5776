// The HandlingRoutine as the service calls it: far, with the situation in
// AX, DS = the installer's DS, ES = the service's segment, on the
// installer's stack. The compiled code wants ES = DS; the service saves and
// restores every register itself.
        .code16
        .section .text.KevraHandlingThunk,"ax",@progbits
        .globl  KevraHandlingThunk
KevraHandlingThunk:
        pushw   %ds
        popw    %es
        cld
        movzwl  %ax, %eax
        calll   KevraHandlingRoutine
        lretw

        .section .note.GNU-stack,"",@progbits
