| de_fast: the fast stage. The loader writes it into the RAM the monitor
| leaves free and calls it with 0x82; from then on both ends speak stream
| frames
|     01 seq cmd lenHi lenLo payload[len] crc3 crc2 crc1 crc0
| where crc is the CRC-32 (IEEE, as zlib computes it) of seq to the payload's
| end, most significant byte first. Frames are executed strictly in the order
| of their sequence numbers and each is answered in a frame of the same form;
| X goes back to the monitor's command loop.
|
| Receiving is interrupt-driven: the DUART's receiver interrupt moves every
| character into a 16 KB ring, so the line goes on while the flash erases or
| programs. The main loop hunts frames in the ring and sleeps in STOP while
| the ring is short of what it waits for. Transmitting is polled.
|
| Build facts come from the build's linker script: FLASH, FLASH_END, DUART,
| and the stage's memory from its first address STAGE:
|     code                 STAGE .. STAGE+0x2000, the last 4200 bytes kept free
|     RING                 STAGE+0x2000  16 KB  the receive ring
|     DECODED              STAGE+0x6000   4 KB  a block decoded (LZ4 or deflate)
|     CRCTAB               STAGE+0x7000   1 KB  the CRC-32 table, built at entry
|     ANSWERS              STAGE+0x7400  256    the answer given to each number
|     FAILAT               STAGE+0x7500   1 KB  the address each F named, by number
|     INFLATE              STAGE+0x7900  1464   the deflate decoder's code tables
|     variables            after them, below STAGE+0x8000
| A payload that wraps around the ring's end has its first part moved into
| the free bytes below the ring, in front of the rest, so that every payload
| is read in one piece.
|
| Register use: the main loop keeps nothing in registers across a command;
| the frame being executed is described by the variables v_seq, v_cmd, v_len
| and v_pay. Only the interrupt routine runs beside it, and it saves what it
| uses.

        .equ    SOH, 0x01
        .equ    RING_SIZE, 0x4000
        .equ    RING_MASK, RING_SIZE-1
        .equ    MAX_LEN, 4200           | the longest payload; a longer length is no frame
        .equ    MAX_COUNT, 4096         | the most bytes one P programs
        .equ    VECTOR, 64              | the user vector we give the DUART
        .equ    NOT_RUN, 0xFF           | answer table: no frame of this number was executed
        .equ    FORMS, 0x0F             | the P forms decoded, a bit each: bytes, LZ4, deflate, deflate filtered

| Answer codes, and the F reasons.
        .equ    ANS_A, 0x41
        .equ    ANS_F, 0x46
        .equ    ANS_N, 0x4E
        .equ    WHY_OUTSIDE, 1          | outside the flash, or a bad count or payload
        .equ    WHY_NOT_TAKEN, 2        | a word did not take (DQ5)
        .equ    WHY_UNDECODABLE, 3      | the data do not decode to count bytes
        .equ    WHY_ERASE, 4            | the erase failed

| The time a rate change waits for a good frame at the new rate, in turns of
| fs_poll's loop (124 clocks each): one second at 16 MHz.
        .equ    QUIET_TURNS, 16000000/148

| MC68681 channel A and the common registers, at the odd bytes DUART + 2n + 1.
        .equ    SRA,   DUART+0x03       | read: status
        .equ    CSRA,  DUART+0x03       | write: clock select
        .equ    CRA,   DUART+0x05       | write: command
        .equ    RHRA,  DUART+0x07       | read: receive holding
        .equ    ACR,   DUART+0x09       | write: auxiliary control
        .equ    IMR,   DUART+0x0B       | write: interrupt mask
        .equ    CTUR,  DUART+0x0D       | write: counter/timer preload, upper
        .equ    CTLR,  DUART+0x0F       | write: counter/timer preload, lower
        .equ    IVR,   DUART+0x19       | interrupt vector
        .equ    START, DUART+0x1D       | read: start counter/timer
        .equ    SR_RXRDY, 0
        .equ    SR_TXEMT, 3
        .equ    SR_OVERRUN, 4
        .equ    SR_ERRORS, 0xF0         | overrun, parity, framing, received break
        .equ    CR_RESET_ERR, 0x40
        .equ    CR_RESET_BRK, 0x50
        .equ    IMR_RXRDYA, 0x02        | MR1A bit 6 clear: on each character

| ---------------------------------------------------------------------------
| fs_entry: the first address, called by the monitor's 0x82 (jsr, on the
| monitor's stack, interrupts masked or not).
|   out: returns to the monitor after X, with the DUART as the monitor wants
|        it (38400, set 1, no interrupts) and its vector table as it was
        .section .text.start,"ax"
        .globl  fs_entry
fs_entry:
        move.w  #0x2700,%sr
        lea     v_first,%a0             | the variables, cleared
        move.w  #(v_last-v_first)/2-1,%d0
1:      clr.w   (%a0)+
        dbf     %d0,1b
        move.l  %sp,v_monsp
        bsr     fs_crctable
        lea     ANSWERS,%a0
        moveq   #-1,%d1                 | NOT_RUN in every byte
        moveq   #256/4-1,%d0
2:      move.l  %d1,(%a0)+
        dbf     %d0,2b
| Our receive routine in the monitor's vector table, for as long as we run.
        movec   %vbr,%a0
        lea     VECTOR*4(%a0),%a0
        move.l  %a0,v_vecat
        move.l  (%a0),v_oldvec
        move.l  #fs_receive,(%a0)
        move.b  IVR,v_oldivr
        move.b  #VECTOR,IVR
        move.b  #CR_RESET_ERR,CRA
        move.b  #IMR_RXRDYA,IMR
        move.w  #0x2300,%sr             | the DUART's level 4 gets through
        moveq   #0x52,%d4               | R: the hello, number 0
        moveq   #0,%d5
        lea     fs_hello(%pc),%a0
        moveq   #fs_hello_end-fs_hello,%d3
        bsr     fs_sendframe
        move.l  %sp,v_loopsp
        bra     fs_loop

fs_hello:
        .byte   2                       | version
        .byte   RING_SIZE>>8, RING_SIZE&0xFF
        .byte   MAX_COUNT>>8, MAX_COUNT&0xFF
        .byte   FORMS
fs_hello_end:

        .text
        .even

| fs_crctable: the 256 entries of the reflected CRC-32, polynomial 0xEDB88320.
|   used: d0-d2, a0
fs_crctable:
        lea     CRCTAB,%a0
        moveq   #0,%d0
1:      move.l  %d0,%d1
        moveq   #7,%d2
2:      lsr.l   #1,%d1
        bcc.s   3f
        eori.l  #0xEDB88320,%d1
3:      dbf     %d2,2b
        move.l  %d1,(%a0)+
        addq.b  #1,%d0
        bne.s   1b
        rts

| ---------------------------------------------------------------------------
| fs_receive: the DUART's interrupt. Moves every character of the receive
| FIFO into the ring. The status is read before the character: reading RHR
| pops it with its status. An overrun is counted, and a received break's NUL
| dropped; either error is cleared after its character is taken. A break is
| the loader starting over (its connect begins with one, after an Exit or a
| crash mid-load): the main loop goes back to the monitor at 38400 at its next
| wait for bytes. A full ring drops the character and counts it.
fs_receive:
        movem.l %d0-%d1/%a0,-(%sp)
1:      move.b  SRA,%d0
        btst    #SR_RXRDY,%d0
        beq.s   9f
        andi.b  #SR_ERRORS,%d0
        bne.s   2f
        bsr.s   fs_keep
        bra.s   1b
2:      bmi.s   4f                      | bit 7: received break
        btst    #SR_OVERRUN,%d0
        beq.s   3f
        addq.w  #1,v_overruns
3:      bsr.s   fs_keep                 | parity or framing: still the peer's byte
        move.b  #CR_RESET_ERR,CRA
        bra.s   1b
4:      move.b  RHRA,%d0
        move.b  #CR_RESET_ERR,CRA
        move.b  #CR_RESET_BRK,CRA
        st      v_break                 | the loader starting over: see fs_need
        bra.s   1b
9:      movem.l (%sp)+,%d0-%d1/%a0
        rte

| fs_keep: the character at the FIFO's top into the ring, if it has room.
|   used: d1, a0
fs_keep:
        move.w  v_head,%d1
        lea     RING,%a0
        move.b  RHRA,0(%a0,%d1.w)       | written past the head: kept only if there is room
        addq.w  #1,%d1
        andi.w  #RING_MASK,%d1
        cmp.w   v_tail,%d1
        beq.s   1f
        move.w  %d1,v_head
        rts
1:      addq.w  #1,v_overflows
        rts

| ---------------------------------------------------------------------------
| The ring. The interrupt routine alone moves the head, the main loop alone
| the tail; one slot stays empty, so head = tail is an empty ring.

| fs_avail: how many bytes the ring holds.
|   out: d0.w
fs_avail:
        move.w  v_head,%d0
        sub.w   v_tail,%d0
        andi.w  #RING_MASK,%d0
        rts

| fs_need: waits until the ring holds d7.w bytes. The test and the STOP run
| with the interrupt masked (STOP itself lowers the mask), so a character
| that comes between them still wakes us. On probation after a rate change
| it polls instead and counts the time; when it runs out, fs_fallback.
|   in:  d7.w  bytes wanted
|   used: d0
fs_need:
        tst.b   v_probation
        bne.s   fs_poll
1:      ori.w   #0x0700,%sr
        tst.b   v_break
        bne     fs_return
        bsr.s   fs_avail
        cmp.w   %d7,%d0
        bhs.s   2f
        stop    #0x2300
        bra.s   1b
2:      move.w  #0x2300,%sr
        rts

| fs_poll: as fs_need, counting QUIET_TURNS down. One turn is tst.b abs.l
| (16), bne not taken (8), bsr (18), fs_avail (move.w abs 16, sub.w abs 16,
| andi.w 8, rts 16), cmp.w (4), bhs not taken (8), subq.l to abs.l (28), bne
| taken (10): 148 clocks.
fs_poll:
1:      tst.b   v_break
        bne     fs_return
        bsr.s   fs_avail
        cmp.w   %d7,%d0
        bhs.s   2f
        subq.l  #1,v_quiet
        bne.s   1b
        bra     fs_fallback
2:      rts

| fs_peek: one byte of the ring.
|   in:  d1.w  its offset from the tail
|   out: d0.w  the byte, zero-extended
|   used: a1
fs_peek:
        move.w  v_tail,%d0
        add.w   %d1,%d0
        andi.w  #RING_MASK,%d0
        lea     RING,%a1
        move.b  0(%a1,%d0.w),%d0
        andi.w  #0xFF,%d0
        rts

| fs_drop: takes d0.w bytes off the tail.
fs_drop:
        add.w   v_tail,%d0
        andi.w  #RING_MASK,%d0
        move.w  %d0,v_tail
        rts

| fs_ringcrc: folds bytes of the ring into a running CRC.
|   in:  d1.w  offset of the first from the tail
|        d3.w  their count, 1 to RING_SIZE-1
|        d6.l  the CRC so far
|   out: d6.l
|   used: d0-d3, a0, a1
fs_ringcrc:
        move.w  v_tail,%d0
        add.w   %d1,%d0
        andi.w  #RING_MASK,%d0
        lea     RING,%a0
        adda.w  %d0,%a0
        move.w  #RING_SIZE,%d2
        sub.w   %d0,%d2                 | bytes before the ring's end
        cmp.w   %d3,%d2
        bhs.s   1f
        sub.w   %d2,%d3                 | the rest, from the ring's start
        moveq   #0,%d1
        move.w  %d2,%d1
        bsr.s   fs_crc
        lea     RING,%a0
1:      moveq   #0,%d1
        move.w  %d3,%d1
        bra     fs_crc

| fs_crc: folds bytes into a running CRC, a byte at a time from the table.
|   in:  a0    the bytes (advanced past them)
|        d1.l  their count (0 allowed)
|        d6.l  the CRC so far (start with -1, finish with not)
|   out: d6.l
|   used: d0-d2, a0, a1
| 84 clocks a byte.
fs_crc:
        lea     CRCTAB,%a1
        subq.l  #1,%d1
        bcs.s   9f
        move.l  %d1,%d0
        swap    %d0                     | d0.w: further runs of 65536
1:      moveq   #0,%d2
        move.b  (%a0)+,%d2
        eor.b   %d6,%d2
        add.w   %d2,%d2
        add.w   %d2,%d2
        lsr.l   #8,%d6
        move.l  0(%a1,%d2.w),%d2
        eor.l   %d2,%d6
        dbf     %d1,1b
        dbf     %d0,1b
9:      rts

| ---------------------------------------------------------------------------
| fs_loop: hunts the next frame. A byte other than 01 starts none and is
| taken off. At an 01 the header is read; a length over MAX_LEN, or a CRC
| that does not match, drops just that 01 (counted), and the hunt goes on
| from the next byte: a frame that lost a byte costs itself, never the sync.
fs_loop:
        moveq   #1,%d7
        bsr     fs_need
        moveq   #0,%d1
        bsr     fs_peek
        cmpi.b  #SOH,%d0
        bne     fs_skip
        moveq   #5,%d7                  | 01 seq cmd lenHi lenLo
        bsr     fs_need
        moveq   #3,%d1
        bsr     fs_peek
        move.w  %d0,%d4
        lsl.w   #8,%d4
        moveq   #4,%d1
        bsr     fs_peek
        or.w    %d0,%d4                 | the payload's length
        cmpi.w  #MAX_LEN,%d4
        bhi     fs_bad
        move.w  %d4,%d7
        addi.w  #9,%d7
        bsr     fs_need
        moveq   #-1,%d6
        moveq   #1,%d1
        move.w  %d4,%d3
        addq.w  #4,%d3
        bsr     fs_ringcrc
        not.l   %d6
        move.w  %d4,%d5
        addq.w  #5,%d5                  | offset of crc3
        moveq   #3,%d3
1:      move.w  %d5,%d1
        bsr     fs_peek
        rol.l   #8,%d6
        cmp.b   %d6,%d0
        bne     fs_bad
        addq.w  #1,%d5
        dbf     %d3,1b

| A good frame: the probation of a rate change is over.
        clr.b   v_probation
        move.w  %d4,v_len
        moveq   #1,%d1
        bsr     fs_peek
        move.b  %d0,v_seq
        moveq   #2,%d1
        bsr     fs_peek
        move.b  %d0,v_cmd
        move.w  v_tail,%d0              | the payload, in one piece
        addq.w  #5,%d0
        andi.w  #RING_MASK,%d0
        lea     RING,%a0
        adda.w  %d0,%a0
        move.w  #RING_SIZE,%d1
        sub.w   %d0,%d1                 | bytes before the ring's end
        cmp.w   %d4,%d1
        bhs.s   3f
        lea     RING,%a1                | they go in front of the ring's start
        suba.w  %d1,%a1
        movea.l %a1,%a2
        subq.w  #1,%d1
2:      move.b  (%a0)+,(%a2)+
        dbf     %d1,2b
        movea.l %a1,%a0
3:      move.l  %a0,v_pay

| The sequence rules: the expected number is executed; one 1 to 128 behind
| was executed before and gets its answer again; a later one means frames
| were lost: one N per expected number, and the frame is dropped. The frame
| right after the expected one gets its N every time: the loader has sent
| again from the expected one, and lost it again. So does a probe (Q) with
| a later number: the loader asking where we stand after its frames stalled.
        move.b  v_seq,%d0
        sub.b   v_expect,%d0
        beq.s   fs_execute
        bmi     fs_repeat
        bsr.s   fs_consume
        move.b  v_seq,%d0
        sub.b   v_expect,%d0
        cmpi.b  #1,%d0
        beq.s   1f
        cmpi.b  #0x51,v_cmd
        beq.s   1f
        tst.b   v_nsent
        bne     fs_loop
1:      st      v_nsent
        moveq   #ANS_N,%d4
        move.b  v_expect,%d5
        moveq   #0,%d3
        bsr     fs_sendframe
        bra     fs_loop

fs_bad:
        addq.w  #1,v_dropped
fs_skip:
        moveq   #1,%d0
        bsr     fs_drop
        bra     fs_loop

| fs_consume: takes the frame off the ring, before its answer goes out: the
| loader sends more as soon as it has the answer.
|   used: d0
fs_consume:
        move.w  v_len,%d0
        addi.w  #9,%d0
        bra     fs_drop

| The expected frame: executed, its answer kept for a repeat, answered.
fs_execute:
        clr.l   v_then
        bsr     fs_command
        moveq   #0,%d0
        move.b  v_seq,%d0
        moveq   #0,%d1                  | A
        cmpi.b  #ANS_A,%d4
        beq.s   2f
        move.b  %d4,%d1                 | C, S: computed again for a repeat
        cmpi.b  #ANS_F,%d4
        bne.s   2f
        move.b  v_answer,%d1            | F: the reason, and the address
        move.w  %d0,%d2
        add.w   %d2,%d2
        add.w   %d2,%d2
        lea     FAILAT,%a1
        move.l  v_failaddr,0(%a1,%d2.w)
2:      lea     ANSWERS,%a1
        move.b  %d1,0(%a1,%d0.w)
        addq.b  #1,v_expect
        clr.b   v_nsent
        bsr.s   fs_consume
        move.b  v_seq,%d5
        bsr     fs_sendframe
        move.l  v_then,%d0
        beq     fs_loop
        movea.l %d0,%a0
        jsr     (%a0)
        bra     fs_loop

| A repeat: the answer it was given (C and S computed again); nothing if no
| frame of that number was executed yet, or if it was another C or S.
fs_repeat:
        moveq   #0,%d0
        move.b  v_seq,%d0
        lea     ANSWERS,%a1
        move.b  0(%a1,%d0.w),%d1
        cmpi.b  #NOT_RUN,%d1
        beq.s   3f
        cmpi.b  #0x43,%d1               | C
        beq.s   5f
        cmpi.b  #0x53,%d1               | S
        bne.s   6f
5:      cmp.b   v_cmd,%d1
        beq.s   1f
        bra.s   3f
6:      tst.b   %d1
        beq.s   2f
        add.w   %d0,%d0                 | F: its reason and address
        add.w   %d0,%d0
        lea     FAILAT,%a1
        move.l  0(%a1,%d0.w),%d7
        move.b  %d1,%d0
        bsr.s   fs_fail
        bra.s   4f
1:      bsr.s   fs_command
        bra.s   4f
2:      bsr.s   fs_ok
4:      bsr     fs_consume
        move.b  v_seq,%d5
        bsr     fs_sendframe
        bra     fs_loop
3:      bsr     fs_consume
        bra     fs_loop

| ---------------------------------------------------------------------------
| The commands. fs_command calls the one the frame names, with
|   a2    the payload (any alignment)
|   d3.w  its length
| Each returns its answer as
|   d4.b  the answer's command
|   a0    its payload
|   d3.w  its length
| may use every other register, and may leave in v_then a routine to run
| once the answer is out.
fs_command:
        movea.l v_pay,%a2
        move.w  v_len,%d3
        moveq   #0,%d7                  | the address an F names
        move.b  v_cmd,%d0
        cmpi.b  #0x50,%d0
        beq     fs_program              | P
        cmpi.b  #0x45,%d0
        beq     fs_erase                | E
        cmpi.b  #0x43,%d0
        beq.s   fs_check                | C
        cmpi.b  #0x51,%d0
        beq.s   fs_ok                   | Q: a probe
        cmpi.b  #0x53,%d0
        beq.s   fs_counts               | S
        cmpi.b  #0x42,%d0
        beq     fs_rate                 | B
        cmpi.b  #0x58,%d0
        beq     fs_leave                | X
        bra.s   fs_outside              | none of ours: refused

| fs_ok: the answer A.
fs_ok:
        moveq   #ANS_A,%d4
        moveq   #0,%d3
        rts

| fs_outside, fs_fail: the answer F.
|   in:  d0.b  the reason (fs_fail)
|        d7.l  the address it names
|   used: d1, d2
fs_outside:
        moveq   #WHY_OUTSIDE,%d0
fs_fail:
        move.l  %d7,v_failaddr
        lea     v_answer+5,%a0
        move.l  %d7,%d1
        moveq   #3,%d2
1:      move.b  %d1,-(%a0)
        lsr.l   #8,%d1
        dbf     %d2,1b
        move.b  %d0,-(%a0)
        moveq   #ANS_F,%d4
        moveq   #5,%d3
        rts

| fs_long: four payload bytes, most significant first.
|   in:  a2  (advanced past them)
|   out: d0.l
|   used: d1
fs_long:
        moveq   #3,%d1
1:      lsl.l   #8,%d0
        move.b  (%a2)+,%d0
        dbf     %d1,1b
        rts

| S: the counts, two bytes each: receive overruns, ring overflows, frames
| dropped for their CRC or length.
fs_counts:
        lea     v_answer,%a0
        move.w  v_overruns,(%a0)
        move.w  v_overflows,2(%a0)
        move.w  v_dropped,4(%a0)
        moveq   #0x53,%d4
        moveq   #6,%d3
        rts

| C: the CRC-32 of a range, 1 byte to 1 MB. Payload: address, length.
fs_check:
        cmpi.w  #8,%d3
        bne.s   fs_outside
        bsr.s   fs_long
        move.l  %d0,%d7
        bsr.s   fs_long
        move.l  %d0,%d1
        beq.s   fs_outside
        cmpi.l  #0x100000,%d1
        bhi.s   fs_outside
        movea.l %d7,%a0
        moveq   #-1,%d6
        bsr     fs_crc
        not.l   %d6
        lea     v_answer,%a0
        move.l  %d6,(%a0)
        moveq   #0x43,%d4
        moveq   #4,%d3
        rts

| E: erases the flash sector holding the address. Payload: address. The ring
| keeps filling meanwhile.
fs_erase:
        cmpi.w  #4,%d3
        bne     fs_outside
        bsr.s   fs_long
        move.l  %d0,%d7
        movea.l %d0,%a0
        moveq   #1,%d3
        jsr     af_inrange
        bne     fs_outside
        jsr     af_sector_erase
        beq     fs_ok
        moveq   #WHY_ERASE,%d0
        bra     fs_fail

| P: programs flash words. Payload: address (4), form (1), count (2), data.
| Form 0: the data are the bytes; form 1: one LZ4 block that decodes to
| exactly count bytes; form 2: one raw deflate stream that decodes to exactly
| count bytes, its matches reaching back into the flash below the address;
| form 3: as form 2, with the branch filter undone after. Address and count
| even, count 2 to MAX_COUNT, inside the flash. Words of 0xFFFF are left
| out: an erased word stays erased, and a word already programmed keeps what
| it holds.
fs_program:
        subq.w  #7,%d3                  | the data's length
        bcs     fs_outside
        bsr     fs_long
        move.l  %d0,%d7
        move.b  (%a2)+,%d5              | form
        moveq   #0,%d6
        move.b  (%a2)+,%d6
        lsl.w   #8,%d6
        move.b  (%a2)+,%d6              | count
        or.w    %d6,%d0
        btst    #0,%d0
        bne     fs_outside              | odd address or count
        cmpi.w  #2,%d6
        blo     fs_outside
        cmpi.w  #MAX_COUNT,%d6
        bhi     fs_outside
        move.w  %d3,%d4
        movea.l %d7,%a0
        move.l  %d6,%d3
        jsr     af_inrange
        bne     fs_outside
        tst.b   %d5
        bne.s   1f
        cmp.w   %d6,%d4                 | form 0: the data are count bytes
        bne     fs_outside
        bra.s   2f
1:      movea.l %a2,%a0                 | forms 1 to 3: decoded first
        moveq   #0,%d0
        move.w  %d4,%d0
        lea     DECODED,%a1
        move.l  %d6,%d1
        cmpi.b  #1,%d5
        bne.s   7f
        jsr     lz_decode
        bcs.s   3f
        bra.s   8f
7:      move.l  %d7,%d2
        cmpi.b  #3,%d5
        bhi.s   3f
        jsr     in_inflate
        bcs.s   3f
        cmpi.b  #3,%d5
        bne.s   8f
        jsr     br_undo
8:      lea     DECODED,%a2
2:      movea.l %d7,%a0
        move.w  %d6,%d3
        lsr.w   #1,%d3
        subq.w  #1,%d3
4:      move.b  (%a2)+,%d0
        lsl.w   #8,%d0
        move.b  (%a2)+,%d0
        cmpi.w  #-1,%d0
        beq.s   5f
        jsr     af_program
        bne.s   6f
5:      addq.l  #2,%a0
        dbf     %d3,4b
        bra     fs_ok
3:      moveq   #WHY_UNDECODABLE,%d0
        bra     fs_fail
6:      move.l  %a0,%d7                 | the word that did not take
        moveq   #WHY_NOT_TAKEN,%d0
        bra     fs_fail

| B: the rate, once the answer is out. Code 0: 38400 from the baud-rate
| generator; 1: 57600 from the counter/timer.
fs_rate:
        cmpi.w  #1,%d3
        bne     fs_outside
        move.b  (%a2),%d0
        cmpi.b  #1,%d0
        bhi     fs_outside
        move.b  %d0,v_rate
        move.l  #fs_newrate,v_then
        bra     fs_ok

| X: back to the monitor, once the answer is out.
fs_leave:
        move.l  #fs_return,v_then
        bra     fs_ok

| fs_newrate: the rate change of B. A good frame must come at the new rate
| within about a second, or fs_fallback goes back to 38400.
fs_newrate:
        move.b  v_rate,%d0
        bsr.s   fs_setrate
        bsr.s   fs_flush
        move.l  #QUIET_TURNS,v_quiet
        st      v_probation
        rts

| fs_fallback: no good frame after a rate change: back to 38400, the partial
| frame forgotten, and the hunt afresh.
fs_fallback:
        clr.b   v_probation
        moveq   #0,%d0
        bsr.s   fs_setrate
        bsr.s   fs_flush
        movea.l v_loopsp,%sp
        bra     fs_loop

| fs_setrate: moves channel A to another rate, 8N1 as it is. The last
| character leaves at the old rate first.
|   in:  d0.b  0: 38400 (set 1, code 0xC); 1: 57600 (timer mode from X1,
|              preload 2: 3.6864 MHz / (32 * 2))
|   used: d0
fs_setrate:
        bsr.s   fs_txempty
        tst.b   %d0
        bne.s   1f
        move.b  #0x00,ACR
        move.b  #0xCC,CSRA
        rts
1:      move.b  #0x00,CTUR
        move.b  #0x02,CTLR
        move.b  #0x60,ACR               | set 1, counter/timer: timer, X1
        move.b  START,%d0               | a full cycle from the preload
        move.b  #0xDD,CSRA
        rts

| fs_flush: drops what came in around a rate change, in the FIFO and in the
| ring: nothing of the peer's follows a rate change before our answer, and a
| character caught in the change may be garbled or half a frame.
|   used: d0
fs_flush:
        ori.w   #0x0700,%sr
1:      btst    #SR_RXRDY,SRA
        beq.s   2f
        move.b  RHRA,%d0
        bra.s   1b
2:      move.b  #CR_RESET_ERR,CRA
        move.w  v_head,v_tail
        move.w  #0x2300,%sr
        rts

| fs_txempty: waits until the transmitter has sent its last character.
fs_txempty:
1:      btst    #SR_TXEMT,SRA
        beq.s   1b
        rts

| fs_return: the X: 38400, the interrupt off, the vector table and the IVR as
| we found them, and back to the monitor's command loop on its own stack.
| What is in the FIFO by now is the monitor's.
fs_return:
        move.w  #0x2700,%sr
        move.b  #0x00,IMR
        moveq   #0,%d0
        bsr     fs_setrate
        movea.l v_vecat,%a0
        move.l  v_oldvec,(%a0)
        move.b  v_oldivr,IVR
        movea.l v_monsp,%sp
        rts

| ---------------------------------------------------------------------------
| fs_sendframe: sends one stream frame, polled.
|   in:  d4.b  command
|        d5.b  sequence number
|        a0    the payload
|        d3.w  its length, 0 to 255
|   used: d0-d3, d6, a0, a1
fs_sendframe:
        moveq   #SOH,%d0
        jsr     mc_putc
        moveq   #-1,%d6
        move.b  %d5,%d0
        bsr.s   fs_sendbyte
        move.b  %d4,%d0
        bsr.s   fs_sendbyte
        moveq   #0,%d0
        bsr.s   fs_sendbyte
        move.b  %d3,%d0
        bsr.s   fs_sendbyte
        bra.s   2f
1:      move.b  (%a0)+,%d0
        bsr.s   fs_sendbyte
2:      dbf     %d3,1b
        not.l   %d6
        moveq   #3,%d3
3:      rol.l   #8,%d6
        move.b  %d6,%d0
        jsr     mc_putc
        dbf     %d3,3b
        rts

| fs_sendbyte: sends d0.b and folds it into the running CRC in d6.
|   used: d1, a1
fs_sendbyte:
        jsr     mc_putc
        moveq   #0,%d1
        move.b  %d0,%d1
        eor.b   %d6,%d1
        add.w   %d1,%d1
        add.w   %d1,%d1
        lsr.l   #8,%d6
        lea     CRCTAB,%a1
        move.l  0(%a1,%d1.w),%d1
        eor.l   %d1,%d6
        rts

| ---------------------------------------------------------------------------
| Variables, cleared at entry.
        .section .bss
        .even
v_first:
v_head:      .space 2                   | the ring's head (interrupt routine)
v_tail:      .space 2                   | its tail (main loop)
v_overruns:  .space 2
v_overflows: .space 2
v_dropped:   .space 2
v_len:       .space 2                   | the frame being executed
v_pay:       .space 4
v_seq:       .space 1
v_cmd:       .space 1
v_expect:    .space 1                   | the number executed next
v_nsent:     .space 1                   | an N went out for it
v_probation: .space 1                   | waiting for a good frame at a new rate
v_rate:      .space 1
v_break:     .space 1                   | a break came: back to the monitor
             .space 1                   | (the longs below stay even)
v_quiet:     .space 4                   | turns of fs_poll left on probation
v_then:      .space 4                   | run once the answer is out, or 0
v_monsp:     .space 4                   | the monitor's stack at entry
v_loopsp:    .space 4                   | ours in fs_loop
v_vecat:     .space 4                   | our vector's entry in the monitor's table
v_oldvec:    .space 4                   | what it held
v_oldivr:    .space 2
v_failaddr:  .space 4                   | the address of the last F
v_answer:    .space 8                   | an answer's payload
v_last:
