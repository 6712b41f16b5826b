| An idle monitor: channel A set up as the boot firmware leaves it (9600 8N1,
| both directions on), then the monitor's own wait for a character, polled
| forever since none arrives.

        .equ    DUART, 0xE00000
        .equ    MR1A, DUART+0x01
        .equ    SRA,  DUART+0x03        | read: status; write: clock select
        .equ    CRA,  DUART+0x05
        .equ    ACR,  DUART+0x09

        .text
        .globl  start
start:
        move.b  #0x10,CRA               | MR pointer to MR1
        move.b  #0x20,CRA               | reset receiver
        move.b  #0x30,CRA               | reset transmitter
        move.b  #0x40,CRA               | reset error status
        move.b  #0x13,MR1A              | MR1: no parity, 8 bits
        move.b  #0x07,MR1A              | MR2: one stop bit
        move.b  #0x00,ACR               | rate set 1
        move.b  #0xBB,SRA               | 9600 both ways
        move.b  #0x05,CRA               | receiver and transmitter on
wait:
        btst    #0,SRA                  | RxRDY
        beq.s   wait
        move.b  DUART+0x07,%d0          | never reached without input
        bra.s   wait
