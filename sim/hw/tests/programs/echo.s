| Echoes what channel A receives, with the rate and a delay taken from a
| parameter block, counting breaks and gathering the status bits it saw.
|
| PARAM+0  byte  clock-select code (both halves)
| PARAM+1  byte  auxiliary control register (bit 7: rate set)
| PARAM+2  word  delay loop turns before each poll of the receiver
| PARAM+4  long  characters echoed
| PARAM+8  long  breaks received
| PARAM+12 byte  every status register bit seen, ORed

        .equ    DUART, 0xE00000         | registers at the odd bytes
        .equ    MR, 1
        .equ    SR, 3                   | read: status; write: clock select
        .equ    CR, 5
        .equ    RB, 7                   | read: receive buffer; write: transmit
        .equ    ACR, 9
        .equ    PARAM, 0x0F00

        .text
        .globl  start
start:
        lea     DUART,%a0
        move.b  #0x10,CR(%a0)           | MR pointer to MR1
        move.b  #0x20,CR(%a0)           | reset receiver
        move.b  #0x30,CR(%a0)           | reset transmitter
        move.b  #0x40,CR(%a0)           | reset error status
        move.b  #0x13,MR(%a0)           | MR1: no parity, 8 bits
        move.b  #0x07,MR(%a0)           | MR2: one stop bit
        move.b  PARAM+1,ACR(%a0)
        move.b  PARAM,SR(%a0)
        move.b  #0x05,CR(%a0)           | receiver and transmitter on

next:
        move.w  PARAM+2,%d1
        beq.s   poll
delay:
        subq.w  #1,%d1
        bne.s   delay
poll:
        move.b  SR(%a0),%d0
        or.b    %d0,PARAM+12
        btst    #0,%d0                  | RxRDY
        beq.s   poll
        move.b  RB(%a0),%d2
        btst    #7,%d0                  | received break: its 0x00 is not data
        beq.s   send
        addq.l  #1,PARAM+8
        move.b  #0x40,CR(%a0)
        bra.s   next
send:
        btst    #2,SR(%a0)              | TxRDY
        beq.s   send
        move.b  %d2,RB(%a0)
        addq.l  #1,PARAM+4
        bra.s   next
