// The installer's way back in: ServiceEntry, far-called by the installation
// program at S:0000, and the far call of its HandlingRoutine. Part of the
// module (only installation mode opens the channel).
//
// The C++ code needs SS = DS = the program's segment, so a request does not
// run on the installer's stack: it runs on the program's own stack, below
// the frame of the EXEC call that is waiting for the installer (with room
// left for what DOS keeps there). The HandlingRoutine is called back on the
// installer's stack, below ServiceEntry's pushes, with DS = the caller's DS
// and ES = the program's segment.
        .code16

        .section .text.ServiceEntry,"ax",@progbits
        .balign 16
        .globl  ServiceEntry
ServiceEntry:
        pushw   %ds
        pushw   %es
        pushw   %si
        pushw   %di
        pushw   %bp
        .byte   0xEA                    // far jump into the code segment
        .word   ServiceMain
ServiceCodeSegment:
        .word   0

ServiceMain:
        cmpb    $14, %ah                // above the last function: back at once
        ja      ServiceReturnAll
        movw    %ss, %cs:CallerStackSegment
        movw    %sp, %cs:CallerStackPointer
        movw    %ds, %cs:CallerDataSegment
        movw    %cs:ServiceDataSegment, %bx
        movw    %bx, %ds
        movw    %bx, %es
        movzwl  %cs:SavedStackPointer, %ebx     // the waiting EXEC call's stack
        subl    $256, %ebx                      // what DOS keeps below it, with room
        cli
        movw    %ds, %bp
        movw    %bp, %ss
        movl    %ebx, %esp
        sti
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushw   %fs
        pushw   %gs
        pushw   $0                      // ServiceRequest: AX, CX, DX, ES-is-ours
        pushw   %dx
        pushw   %cx
        pushw   %ax
        movzwl  %sp, %eax
        calll   ServeRequest
        popw    %ax
        popw    %cx
        popw    %dx
        popw    %bx
        popw    %gs
        popw    %fs
        popl    %ebp
        popl    %edi
        popl    %esi
        cli
        movw    %cs:CallerStackSegment, %ss
        movzwl  %cs:CallerStackPointer, %esp
        sti
        testw   %bx, %bx
        jz      ServiceReturnAll
        popw    %bp                     // the name functions leave ES = our segment
        popw    %di
        popw    %si
        addw    $2, %sp
        movw    %cs:ServiceDataSegment, %bx
        movw    %bx, %es
        popw    %ds
        lretw
ServiceReturnAll:
        popw    %bp
        popw    %di
        popw    %si
        popw    %es
        popw    %ds
        lretw

// uint16_t PrepareServiceEntry(): fills the far jump and the data segment,
// returns S with S:0000 = ServiceEntry.
        .section .text.PrepareServiceEntry,"ax",@progbits
        .globl  PrepareServiceEntry
PrepareServiceEntry:
        movw    %cs, %ax
        movw    %ax, %cs:ServiceCodeSegment
        movw    %ds, %cs:ServiceDataSegment
        movl    $ServiceEntry, %edx
        shrl    $4, %edx
        addw    %dx, %ax
        movzwl  %ax, %eax
        retl

// uint16_t CallHandlingRoutine(uint16_t segment, uint16_t offset, uint16_t argument)
        .section .text._ZN8platform19CallHandlingRoutineEttt,"ax",@progbits
        .globl  _ZN8platform19CallHandlingRoutineEttt
_ZN8platform19CallHandlingRoutineEttt:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ax, %cs:HandlerSegment
        movw    %dx, %cs:HandlerOffset
        movl    %esp, %cs:ServiceStackPointer
        cli
        movw    %cs:CallerStackSegment, %ss
        movzwl  %cs:CallerStackPointer, %esp
        sti
        pushw   %cx                     // the argument, left on the stack by the routine
        movw    %cx, %ax
        movw    %cs:CallerDataSegment, %bx
        movw    %bx, %ds
        movw    %cs:ServiceDataSegment, %bx
        movw    %bx, %es
        lcallw  *%cs:HandlerOffset
        cld
        movw    %cs:ServiceDataSegment, %bx
        cli
        movw    %bx, %ss
        movl    %cs:ServiceStackPointer, %esp
        sti
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        movzwl  %ax, %eax
        retl

        .balign 2
CallerStackSegment:     .word 0
CallerStackPointer:     .word 0
CallerDataSegment:      .word 0
ServiceDataSegment:     .word 0
HandlerOffset:          .word 0
HandlerSegment:         .word 0
ServiceStackPointer:    .long 0

        .section .note.GNU-stack,"",@progbits
