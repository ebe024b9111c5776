// A minimal DOS installation program for the DOS edition's end-to-end test
// (a .COM image, origin 100h): it reads the service segment from its command
// tail, registers a HandlingRoutine that prints "*", and walks the archive:
// InitARJ, then for each member the name (function 2) and TestARJ, printing
// every return code as a signed decimal number. Ends with exit code 0.
        .code16
        .text
        .globl  _start
_start:
        movw    $0x82, %si              // the tail: space, four letters 'A'+nibble
        xorw    %bx, %bx
        movw    $4, %cx
1:      shlw    $4, %bx
        lodsb
        subb    $'A', %al
        orb     %al, %bl
        loop    1b
        movw    %bx, Service + 2
        movw    $0x0A00, %ax            // SetARJHandlingRoutine, CX:DX
        movw    %cs, %cx
        movw    $Handler, %dx
        lcallw  *Service
        movw    $0x0100, %ax            // InitARJ
        lcallw  *Service
        call    PrintCode
        testw   %ax, %ax
        jnz     Done
Member:
        movw    $0x0200, %ax            // GetARJFilename: ES:AX
        lcallw  *Service
        movw    %ax, %si
2:      movb    %es:(%si), %dl
        incw    %si
        testb   %dl, %dl
        jz      3f
        movb    $0x02, %ah
        int     $0x21
        jmp     2b
3:      movb    $' ', %dl
        movb    $0x02, %ah
        int     $0x21
        movw    $0x0D00, %ax            // TestARJ
        lcallw  *Service
        call    PrintCode
        testw   %ax, %ax
        jz      Member
Done:
        movw    $0x4C00, %ax
        int     $0x21

// Prints AX as a signed number and a line end; keeps AX.
PrintCode:
        pushw   %ax
        movw    %ax, %bx
        testw   %bx, %bx
        jns     1f
        movb    $'-', %dl
        movb    $0x02, %ah
        int     $0x21
        negw    %bx
1:      movb    $'0', %dl
        addb    %bl, %dl                // codes are single digits
        movb    $0x02, %ah
        int     $0x21
        movb    $13, %dl
        int     $0x21
        movb    $10, %dl
        int     $0x21
        popw    %ax
        ret

// The HandlingRoutine: far call, argument in AX and on the stack.
Handler:
        pushw   %ax
        movb    $'*', %dl
        addb    %al, %dl                // '*' for progress, '+' for a volume question
        movb    $0x02, %ah
        int     $0x21
        popw    %ax
        xorw    %ax, %ax
        lretw

Service:
        .word   0, 0
