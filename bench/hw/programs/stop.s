| An idle monitor that waits in STOP: channel A set up as in poll.s, its
| interrupts left masked in the DUART, so nothing ever wakes the processor.

        .equ    DUART, 0xE00000
        .equ    MR1A, DUART+0x01
        .equ    SRA,  DUART+0x03
        .equ    CRA,  DUART+0x05
        .equ    ACR,  DUART+0x09

        .text
        .globl  start
start:
        move.b  #0x10,CRA
        move.b  #0x20,CRA
        move.b  #0x30,CRA
        move.b  #0x40,CRA
        move.b  #0x13,MR1A
        move.b  #0x07,MR1A
        move.b  #0x00,ACR
        move.b  #0xBB,SRA
        move.b  #0x05,CRA
wait:
        stop    #0x2000
        bra.s   wait
