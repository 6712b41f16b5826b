| de_first: the first stage. The loader writes this small program into the
| monitor's free RAM with the boot firmware's 0x81 frames at 9600 and calls
| it with 0x82; it then takes the monitor's bytes at 57600 in stream frames
|     01 seq cmd lenHi lenLo payload[len] crc3 crc2 crc1 crc0
| (crc: the CRC-32, IEEE as zlib computes it, of seq to the payload's end,
| most significant byte first), writes them into the monitor's RAM, gives
| the CRC-32 of a range so that the loader can prove the whole, and on G
| enters the monitor as the boot firmware's call would have: 9600 8N1 on
| the baud-rate generator, interrupts masked, the firmware's stack with its
| return address on top.
|
| Frames are taken strictly in order. The one expected is executed and
| answered; the one before it again (its answer was lost) is executed again
| and answered again (W writes the same bytes, C and Q change nothing);
| any other number gets N with the number expected. A frame whose bytes
| stop for about 0.1 s is given up, so a broken frame never swallows the
| next one. Loader to stage:
|     Q  none                   a probe: A
|     W  address (4), data      writes the data (1 to 1024 bytes): A
|     C  address (4), length (4)  the CRC-32 of the range: C with it (4)
|     G  address (4)            A, then 9600 and a jump to the address
| A malformed payload or another command is answered F with reason 1.
|
| No good frame within about a second of the start at 57600: the line goes
| back to 9600 and the stage keeps listening there, so a loader whose port
| cannot take 57600 finishes at 9600. A received break puts the line back
| at 9600 and returns to the boot firmware, which is what the next connect
| of a loader that gave up expects to find.
|
| Polled throughout, no interrupts and no variables in RAM but the frame
| buffer. Register use: a6 the firmware's stack pointer at the call, a3 the
| DUART, a4 the
| frame buffer, d5 the number expected, d7 the turns left for a first good
| frame at 57600 (0 once one came, or at 9600), d6 a running CRC.
|
| Build facts come from the build's linker script: DUART, and BUF, the frame
| buffer (seq, cmd, length, payload) behind the code.

        .equ    SOH, 0x01
        .equ    MAX_LEN, 1028           | W: the address and 1024 bytes
        .equ    ANS_A, 0x41
        .equ    ANS_C, 0x43
        .equ    ANS_F, 0x46
        .equ    ANS_N, 0x4E

| Turns of fst_wait's loop: about 90 clocks each while on probation at
| 57600, 72 after, at 16 MHz.
        .equ    PROBATION_TURNS, 16000000/90    | about 1 s
        .equ    GAP_TURNS, 16000000/10/72       | about 0.1 s

        .equ    MR1A,  0x01
        .equ    SRA,   0x03       | read: status
        .equ    CSRA,  0x03       | write: clock select
        .equ    CRA,   0x05
        .equ    RHRA,  0x07
        .equ    THRA,  0x07
        .equ    ACR,   0x09
        .equ    CTUR,  0x0D       | counter/timer preload, upper
        .equ    CTLR,  0x0F       | counter/timer preload, lower
        .equ    START, 0x1D       | read: start counter/timer
        .equ    SR_RXRDY, 0
        .equ    SR_TXRDY, 2
        .equ    SR_TXEMT, 3
        .equ    CR_RESET_MR, 0x10
        .equ    CR_RESET_ERR_ENABLE, 0x45       | reset error status, Tx and Rx on
        .equ    CR_RESET_BRK, 0x50
        .equ    MR1_8N, 0x13
        .equ    MR2_1S, 0x07

| ---------------------------------------------------------------------------
| fst_entry: the first address, called by the boot firmware's 0x82 (jsr).
        .section .text.start,"ax"
        .globl  fst_entry
fst_entry:
        move.w  #0x2700,%sr
        movea.l %sp,%a6
        lea     DUART,%a3
        lea     BUF,%a4
        moveq   #0,%d5
        bsr     fst_57600
        move.l  #PROBATION_TURNS,%d7

| fst_hunt: the next frame. A byte other than 01 starts none; a length over
| MAX_LEN or a CRC that does not match drops the frame.
fst_hunt:
        movea.l %a6,%sp
        moveq   #0,%d1                  | no gap limit before a frame
        bsr     fst_wait
        cmpi.b  #SOH,%d0
        bne.s   fst_hunt
        moveq   #-1,%d6
        movea.l %a4,%a0
        moveq   #3,%d3                  | seq, cmd, lenHi, lenLo
1:      bsr     fst_getc
        move.b  %d0,(%a0)+
        bsr     fst_fold
        dbf     %d3,1b
        move.w  2(%a4),%d3
        cmpi.w  #MAX_LEN,%d3
        bhi.s   fst_hunt
        bra.s   3f
2:      bsr     fst_getc
        move.b  %d0,(%a0)+
        bsr     fst_fold
3:      dbf     %d3,2b
        not.l   %d6
        moveq   #3,%d3
4:      bsr     fst_getc
        lsl.l   #8,%d2
        move.b  %d0,%d2
        dbf     %d3,4b
        cmp.l   %d2,%d6
        bne.s   fst_hunt

| A good frame: the rate it came at stays.
        moveq   #0,%d7
        move.b  (%a4),%d0
        sub.b   %d5,%d0
        beq.s   5f
        addq.b  #1,%d0
        beq.s   6f                      | the one before, again
        moveq   #ANS_N,%d4
        moveq   #0,%d3
        move.b  %d5,%d2
        bsr     fst_send
        bra.s   fst_hunt
5:      addq.b  #1,%d5
6:      move.b  1(%a4),%d0
        move.w  2(%a4),%d3
        cmpi.b  #0x57,%d0
        beq.s   fst_write               | W
        cmpi.b  #0x43,%d0
        beq.s   fst_crc                 | C
        cmpi.b  #0x47,%d0
        beq.s   fst_go                  | G
        cmpi.b  #0x51,%d0
        beq.s   fst_ack                 | Q
fst_fail:
        move.b  #1,4(%a4)
        moveq   #ANS_F,%d4
        moveq   #1,%d3
        bra.s   fst_reply

| W: the data after the address, byte by byte (the address may be odd).
fst_write:
        subq.w  #5,%d3
        bcs.s   fst_fail
        movea.l 4(%a4),%a1
        lea     8(%a4),%a0
1:      move.b  (%a0)+,(%a1)+
        dbf     %d3,1b
fst_ack:
        moveq   #ANS_A,%d4
        moveq   #0,%d3
fst_reply:
        move.b  (%a4),%d2
        lea     4(%a4),%a0
        bsr.s   fst_send
        bra     fst_hunt

| C: the CRC-32 of the range, into the payload's place.
fst_crc:
        cmpi.w  #8,%d3
        bne.s   fst_fail
        movea.l 4(%a4),%a0
        move.l  8(%a4),%d3
        moveq   #-1,%d6
        bra.s   2f
1:      move.b  (%a0)+,%d0
        bsr.s   fst_fold
2:      subq.l  #1,%d3
        bcc.s   1b
        not.l   %d6
        move.l  %d6,4(%a4)
        moveq   #ANS_C,%d4
        moveq   #4,%d3
        bra.s   fst_reply

| G: answers, lets the answer leave, puts the line back at 9600 as the boot
| firmware had it, and jumps with the firmware's stack as it called us.
fst_go:
        cmpi.w  #4,%d3
        bne.s   fst_fail
        moveq   #ANS_A,%d4
        moveq   #0,%d3
        move.b  (%a4),%d2
        bsr.s   fst_send
        bsr   fst_9600
        movea.l %a6,%sp
        movea.l 4(%a4),%a0
        jmp     (%a0)

| ---------------------------------------------------------------------------
| fst_send: one frame.
|   in:  d4.b  command
|        d2.b  sequence number
|        a0    the payload
|        d3.w  its length, 0 to 255
|   used: d0, d1, d3, d6, a0
fst_send:
        moveq   #SOH,%d0
        bsr.s   fst_putc
        moveq   #-1,%d6
        move.b  %d2,%d0
        bsr.s   fst_putfold
        move.b  %d4,%d0
        bsr.s   fst_putfold
        moveq   #0,%d0
        bsr.s   fst_putfold
        move.b  %d3,%d0
        bsr.s   fst_putfold
        bra.s   2f
1:      move.b  (%a0)+,%d0
        bsr.s   fst_putfold
2:      dbf     %d3,1b
        not.l   %d6
        moveq   #3,%d3
3:      rol.l   #8,%d6
        move.b  %d6,%d0
        bsr.s   fst_putc
        dbf     %d3,3b
        rts

fst_putfold:
        bsr.s   fst_putc
| fst_fold: folds the byte d0.b into the CRC d6.l, bit by bit.
|   used: d1
fst_fold:
        eor.b   %d0,%d6
        moveq   #7,%d1
1:      lsr.l   #1,%d6
        bcc.s   2f
        eori.l  #0xEDB88320,%d6
2:      dbf     %d1,1b
        rts

| fst_putc: sends d0.b.
fst_putc:
1:      btst    #SR_TXRDY,SRA(%a3)
        beq.s   1b
        move.b  %d0,THRA(%a3)
        rts

| ---------------------------------------------------------------------------
| fst_getc: the next character of a frame; gives the frame up (to fst_hunt)
| when none comes for GAP_TURNS. fst_wait with d1 = 0 waits without end.
| Either leaves for 9600 when the probation runs out, and returns to the
| boot firmware on a received break.
|   out: d0.l  the character
|   used: d1
fst_getc:
        move.l  #GAP_TURNS,%d1
fst_wait:
1:      btst    #SR_RXRDY,SRA(%a3)
        bne.s   3f
        tst.l   %d7
        beq.s   2f
        subq.l  #1,%d7
        beq.s   fst_slow
2:      tst.l   %d1
        beq.s   1b
        subq.l  #1,%d1
        bne.s   1b
        bra     fst_hunt
3:      tst.b   SRA(%a3)                     | bit 7: a received break
        bmi.s   fst_break
        moveq   #0,%d0
        move.b  RHRA(%a3),%d0
        move.b  #CR_RESET_ERR_ENABLE,CRA(%a3)
        rts

| No good frame at 57600 in time.
fst_slow:
        bsr.s   fst_9600
        bra     fst_hunt

fst_break:
        move.b  RHRA(%a3),%d0                | the break's NUL
        move.b  #CR_RESET_BRK,CRA(%a3)
        bsr.s   fst_9600
        movea.l %a6,%sp
        rts

| ---------------------------------------------------------------------------
| fst_57600, fst_9600: channel A at a rate, 8N1, what came before dropped.
| The last character leaves at the old rate first. 57600 is the
| counter/timer in timer mode from X1 (3.6864 MHz / (32 * 2)); 9600 is the
| baud-rate generator, set 1, as the boot firmware leaves it.
|   used: d0
fst_57600:
        bsr.s   fst_format
        move.b  #0x00,CTUR(%a3)
        move.b  #0x02,CTLR(%a3)
        move.b  #0x60,ACR(%a3)               | set 1, counter/timer: timer, X1
        move.b  START(%a3),%d0
        move.b  #0xDD,CSRA(%a3)
        bra.s   fst_flush
fst_9600:
        bsr.s   fst_format
        move.b  #0x00,ACR(%a3)
        move.b  #0xBB,CSRA(%a3)
fst_flush:
1:      btst    #SR_RXRDY,SRA(%a3)
        beq.s   2f
        move.b  RHRA(%a3),%d0
        bra.s   1b
2:      move.b  #CR_RESET_ERR_ENABLE,CRA(%a3)
        rts

fst_format:
1:      btst    #SR_TXEMT,SRA(%a3)
        beq.s   1b
        move.b  #CR_RESET_MR,CRA(%a3)
        move.b  #MR1_8N,MR1A(%a3)
        move.b  #MR2_1S,MR1A(%a3)
        rts
