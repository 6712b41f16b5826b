| Takes channel A's characters by interrupt: the DUART asks at its level and
| gives vector 0x40 from its IVR; the vector table is moved to 0x800 by VBR.
| The main loop only waits in STOP.
|
| PARAM+4  long  characters taken
| PARAM+16 ...   the characters

        .equ    DUART, 0xE00000
        .equ    MR, 1
        .equ    CSR, 3
        .equ    CR, 5
        .equ    RB, 7
        .equ    ACR, 9
        .equ    IMR, 11
        .equ    IVR, 25
        .equ    PARAM, 0x0F00
        .equ    VECTORS, 0x800

        .text
        .globl  start
start:
        lea     VECTORS,%a1
        movec   %a1,%vbr
        lea     handler(%pc),%a2
        move.l  %a2,0x40*4(%a1)
        lea     DUART,%a0
        move.b  #0x10,CR(%a0)
        move.b  #0x13,MR(%a0)
        move.b  #0x07,MR(%a0)
        move.b  #0x00,ACR(%a0)
        move.b  #0xBB,CSR(%a0)          | 9600
        move.b  #0x40,IVR(%a0)
        move.b  #0x02,IMR(%a0)          | RxRDY A
        move.b  #0x01,CR(%a0)           | receiver on
        move.w  #0x2000,%sr             | take interrupts
idle:
        stop    #0x2000
        bra.s   idle

handler:
        move.l  PARAM+4,%d0
        lea     PARAM+16,%a2
        move.b  RB(%a0),0(%a2,%d0.l)
        addq.l  #1,PARAM+4
        rte
