| A stand-in monitor for the board's tests, run at kind 2's run address: it
| answers the ping, changes the rate, erases the flash chip, restarts from
| flash or returns to the boot firmware, each on a one-byte command.
|
|   0x05  ACK
|   'B'   ACK at the old rate, then both halves of the clock select to 0xC
|   'E'   chip erase with data polling, then ACK (NAK on DQ5)
|   'R'   jump to the restart address in flash
|   'X'   return to the caller (the boot firmware)

        .equ    DUART, 0xE00000
        .equ    SR, 3                   | read: status; write: clock select
        .equ    RB, 7                   | read: receive buffer; write: transmit
        .equ    FLASH, 0x400000
        .equ    RESTART, 0x400420
        .equ    STACK, 0x4A0000

        .text
        .globl  start
start:
        move.l  %sp,%a6                 | the firmware's stack, for 'X'
        lea     STACK,%sp
        lea     DUART,%a0
        lea     FLASH,%a1
loop:
        bsr.w   getc
        cmp.b   #0x05,%d0
        beq.s   ack
        cmp.b   #'B',%d0
        beq.s   baud
        cmp.b   #'E',%d0
        beq.w   erase
        cmp.b   #'R',%d0
        beq.w   restart
        cmp.b   #'X',%d0
        beq.w   back
        bra.w   loop

ack:
        moveq   #6,%d0
        bsr.w   putc
        bra.w   loop

baud:
        moveq   #6,%d0
        bsr.w   putc
empty:
        btst    #3,SR(%a0)              | TxEMT: the ACK has left at the old rate
        beq.s   empty
        move.b  #0xCC,SR(%a0)
        bra.w   loop

erase:
        bsr.w   unlock
        move.w  #0x80,0xAAA(%a1)
        bsr.w   unlock
        move.w  #0x10,0xAAA(%a1)
poll:
        move.w  (%a1),%d0               | DQ7 is 1 once erased
        btst    #7,%d0
        bne.s   erased
        btst    #5,%d0
        beq.s   poll
        move.w  (%a1),%d0
        btst    #7,%d0
        bne.s   erased
        move.w  #0xF0,(%a1)
        moveq   #0x15,%d0
        bsr.w   putc
        bra.w   loop
erased:
        moveq   #6,%d0
        bsr.w   putc
        bra.w   loop

restart:
        jmp     RESTART

back:
        move.l  %a6,%sp
        rts

unlock:
        move.w  #0xAA,0xAAA(%a1)
        move.w  #0x55,0x554(%a1)
        rts

getc:
        btst    #0,SR(%a0)              | RxRDY
        beq.s   getc
        move.b  RB(%a0),%d0
        rts

putc:
        btst    #2,SR(%a0)              | TxRDY
        beq.s   putc
        move.b  %d0,RB(%a0)
        rts
