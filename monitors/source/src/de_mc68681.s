| de_mc68681: channel A of the MC68681 DUART, polled.
|
| The DUART sits on the upper half of the data bus, so its sixteen registers
| are at odd addresses, DUART + 2n + 1. DUART comes from the build's linker
| script. Interrupts are not used: the monitor runs at IPL 7 and polls the
| status register.
|
| Routines here touch no registers other than those named as out or used.

        .equ    MR1A,  DUART+0x01       | MR1A/MR2A through the MR pointer
        .equ    SRA,   DUART+0x03       | read: status
        .equ    CSRA,  DUART+0x03       | write: clock select, Rx in 7-4, Tx in 3-0
        .equ    CRA,   DUART+0x05       | write: command
        .equ    RHRA,  DUART+0x07       | read: receive holding (FIFO top)
        .equ    THRA,  DUART+0x07       | write: transmit holding
        .equ    ACR,   DUART+0x09       | write: auxiliary control

| SR bits
        .equ    SR_RXRDY, 0
        .equ    SR_TXRDY, 2
        .equ    SR_TXEMT, 3
        .equ    SR_ERRORS, 0xF0         | overrun, parity, framing, received break

| CR: command in bits 6-4, transmitter in 3-2, receiver in 1-0
        .equ    CR_ENABLE,    0x05      | Tx and Rx enabled
        .equ    CR_RESET_MR,  0x10
        .equ    CR_RESET_ERR, 0x40
        .equ    CR_RESET_BRK, 0x50      | reset break-change interrupt

| MR1A: no RxRTS, Rx interrupt on RxRDY, character error mode, no parity,
| 8 bits. MR2A: normal mode, no TxRTS/CTS, 1 stop bit.
        .equ    MR1_8N,  0x13
        .equ    MR2_1S,  0x07

        .text
        .even

| mc_init: enables the channel and clears any error left from the boot
| firmware's session. Rate and format stay as the firmware set them: the
| loader is talking at that rate right now.
|   in:  -
|   out: -
        .globl  mc_init
mc_init:
        move.b  #CR_RESET_ERR+CR_ENABLE,CRA
        move.b  #CR_RESET_BRK,CRA
        rts

| mc_getc: waits for a character on channel A.
|   in:  -
|   out: d0.l  the character, zero-extended
| A received break puts a NUL into the FIFO with RB set; it is no data and is
| dropped. Other error bits do not stop a character: the peer may send odd
| parity to our no-parity receiver, and the value still arrives intact (its
| parity bit lands in the stop bit and shows as a framing error).
        .globl  mc_getc
mc_getc:
1:      btst    #SR_RXRDY,SRA
        beq.s   1b
        bsr.s   mc_take
        bcs.s   1b
        rts

| mc_getc_t: as mc_getc, but gives up after a while: a frame whose bytes stop
| is abandoned instead of swallowing the start of the next one.
|   in:  -
|   out: d0.l  the character, zero-extended; carry clear
|        carry set on time-out (d0 undefined)
|   used: d1
| One turn of the loop is 30 clocks (btst #n,abs.l 20, dbne 10); 65536 turns
| are about 0.12 s at 16 MHz.
        .globl  mc_getc_t
mc_getc_t:
3:      moveq   #-1,%d1                 | 65536 turns
1:      btst    #SR_RXRDY,SRA
        dbne    %d1,1b
        beq.s   2f
        bsr.s   mc_take
        bcs.s   3b
        rts
2:      ori.b   #1,%ccr
        rts

| mc_take: reads the character at the FIFO top, RxRDY being set.
|   out: d0.l  the character; carry set when it was a break (d0 undefined)
| The status must be read before RHR: reading RHR pops the FIFO and with it
| the status of that character. An error is cleared with the "reset error
| status" command, which also clears a sticky overrun.
mc_take:
        moveq   #0,%d0
        move.b  SRA,%d0
        andi.b  #SR_ERRORS,%d0
        bne.s   1f
        move.b  RHRA,%d0
        rts                             | carry clear from the move
1:      bmi.s   2f                      | bit 7: received break
        move.b  RHRA,%d0
        move.b  #CR_RESET_ERR,CRA       | move clears carry
        rts
2:      move.b  RHRA,%d0                | the break's NUL
        move.b  #CR_RESET_ERR,CRA
        move.b  #CR_RESET_BRK,CRA
        ori.b   #1,%ccr
        rts

| mc_putc: sends one character on channel A.
|   in:  d0.b  the character
|   out: -
        .globl  mc_putc
mc_putc:
1:      btst    #SR_TXRDY,SRA
        beq.s   1b
        move.b  %d0,THRA
        rts

| mc_setrate: moves channel A to another rate, 8 data bits, no parity, one
| stop bit.
|   in:  d0.b  clock-select code, low nibble (0x0B 9600, 0x0C 38400 in set 1)
|   out: -
|   used: d0
| Data sheet order: wait until the transmitter is empty (TxEMT) so the last
| character leaves at the old rate, select baud-rate set 1 in ACR (bit 7
| clear; the counter/timer and the input-change interrupts are unused), then
| write the code into both halves of CSR. The format is set through the MR
| pointer (reset it, then MR1A, MR2A). A character caught in the change may
| arrive garbled; its error is cleared.
        .globl  mc_setrate
mc_setrate:
1:      btst    #SR_TXEMT,SRA
        beq.s   1b
        andi.b  #0x0F,%d0
        move.b  %d0,-(%sp)
        lsl.b   #4,%d0
        or.b    (%sp)+,%d0
        move.b  #0x00,ACR
        move.b  %d0,CSRA
        move.b  #CR_RESET_MR,CRA
        move.b  #MR1_8N,MR1A
        move.b  #MR2_1S,MR1A
        move.b  #CR_RESET_ERR+CR_ENABLE,CRA
        rts
