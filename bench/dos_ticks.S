# TICKS.COM: prints the BIOS tick counter (0040:006C, 18.2 ticks a second)
# as eight hexadecimal digits and a line end.
        .code16
        .text
        .globl _start
_start:
        mov     $0x40, %ax
        mov     %ax, %es
        mov     %es:0x6E, %dx
        call    hex16
        mov     %es:0x6C, %dx
        call    hex16
        mov     $0x0D, %dl
        call    putc
        mov     $0x0A, %dl
        call    putc
        int     $0x20
hex16:
        mov     $4, %cx
1:      rol     $4, %dx
        push    %dx
        and     $0x0F, %dl
        add     $'0', %dl
        cmp     $'9', %dl
        jbe     2f
        add     $7, %dl
2:      call    putc
        pop     %dx
        loop    1b
        ret
putc:
        mov     $2, %ah
        int     $0x21
        ret
