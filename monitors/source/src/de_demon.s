| de_demon: the monitor's entry, its command loop and its commands.
|
| The loader drives the monitor with frames
|     02 00 command length payload sum 03
| where sum is command + length + every payload byte, modulo 256, and reads
| back one ACK (06) or NAK (15) byte, or a frame of the same form for the
| reads. Addresses in a payload are four bytes, most significant first.
|
| Build facts come from the build's linker script: STACK (initial stack
| pointer), DUART, FLASH and FLASH_END, FREE and FREE_SIZE (the RAM we leave
| alone), and where the sections go.
|
| Register use across the command loop: a5 is the workspace, set by d_warm
| and never changed; everything else is free for the command routines, which
| are entered with the frame in the workspace.

        .equ    STX, 0x02
        .equ    ETX, 0x03
        .equ    ENQ, 0x05               | first byte of the loader's ping
        .equ    ACK, 0x06
        .equ    NAK, 0x15
        .equ    FRAME_DATA, 0x92        | command of the frames we send back

| The workspace, at the top of the stack: the frame last received, and the
| reply owed when an exception cuts a command short.
        .equ    WS_CMD, 0
        .equ    WS_LEN, 1
        .equ    WS_PAY, 2               | up to 255 payload bytes (even: the address is read as a long)
        .equ    WS_FAULT, 258           | 0, or the byte d_trap sends
        .equ    WS_SIZE, 260

| ---------------------------------------------------------------------------
| d_entry: the run address, and the reset vector of our own table.
|   in:  - (any state)
|   out: does not return
        .section .text.start,"ax"
        .globl  d_entry
d_entry:
        move.w  #0x2700,%sr             | supervisor, all interrupts masked
        lea     STACK,%sp
        lea     d_vectors,%a0
        movec   %a0,%vbr
| The control registers of the on-chip register block, with the values the
| loader's set-up gives them, in its order, so that the monitor also starts
| right when entered through its reset vector instead of by the loader.
        move.w  #0xA206,0xFFF004
        move.w  #0x6208,0xFFF000
        move.b  #0x44,0xFFF021
        move.b  #0x48,0xFFF006
        jsr     mc_init
        jsr     af_reset
        jmp     d_warm

        .text
        .even

| ---------------------------------------------------------------------------
| d_trap: every exception but reset. Whatever happened (a bus error in a
| memory command, code called by 0x82 that ran wild, a spurious interrupt),
| the monitor drops the exception frame and starts its command loop afresh,
| first sending the reply the interrupted command owed.
        .globl  d_trap
d_trap:
        move.w  #0x2700,%sr
        lea     STACK-WS_SIZE,%sp
        movea.l %sp,%a5
        move.b  WS_FAULT(%a5),%d0
        beq     d_warm
        jsr     mc_putc

| d_warm: the command loop from the start, on a fresh stack.
d_warm:
        move.w  #0x2700,%sr
        lea     STACK-WS_SIZE,%sp
        movea.l %sp,%a5
        clr.b   WS_FAULT(%a5)

d_loop:
        bsr     d_getframe
        moveq   #0,%d0
        move.b  WS_CMD(%a5),%d0
        subi.b  #0x80,%d0
        cmpi.b  #0x0F,%d0
        bhi     d_loop                  | not a command of ours: ignored
        add.w   %d0,%d0
        move.w  d_table(%pc,%d0.w),%d0
        jsr     d_table(%pc,%d0.w)
        bra     d_loop

d_table:
        .word   d_read-d_table          | 80 read memory
        .word   d_write-d_table         | 81 write memory
        .word   d_call-d_table          | 82 call
        .word   d_sector-d_table        | 83 erase a flash sector
        .word   d_program-d_table       | 84 program flash words
        .word   d_none-d_table          | 85
        .word   d_rate-d_table          | 86 rate
        .word   d_none-d_table          | 87 another family's erase
        .word   d_none-d_table          | 88 no action
        .word   d_empty-d_table         | 89 another family's program
        .word   d_crc-d_table           | 8A checksum (ours)
        .word   d_offers-d_table        | 8B what we offer (ours)
        .word   d_none-d_table          | 8C
        .word   d_none-d_table          | 8D
        .word   d_none-d_table          | 8E
        .word   d_erase-d_table         | 8F erase the chip

| ---------------------------------------------------------------------------
| d_getframe: waits for a good frame.
|   in:  a5  workspace
|   out: the frame's command, length and payload in the workspace
|   used: d0-d4, a2
| Between frames each ENQ is answered with ACK (the loader's ping; the other
| three ping bytes are ignored like every byte that starts no frame). A frame
| that goes wrong (a wrong second byte, sum or end byte, or bytes that stop
| part way) is given up, and every byte that follows it is swallowed until
| the line has been quiet for one give-up time: a frame that lost its length
| byte is not hunted through for STX or ENQ, so an 05 in its payload cannot
| draw an ACK that would look like the frame's answer. A frame that began
| 02 00 is then answered NAK, at once after that quiet, so that the loader
| may send it again without waiting out a time-out of its own; one with
| another second byte may be no frame at all and gets no word.
d_getframe:
1:      jsr     mc_getc
        cmpi.b  #ENQ,%d0
        bne     2f
        moveq   #ACK,%d0
        jsr     mc_putc
        bra     1b
2:      cmpi.b  #STX,%d0
        bne     1b
        jsr     mc_getc_t
        bcs     6f                      | bytes stopped: STX alone is no frame of ours
        move.b  %d0,%d4                 | not 0: the frame is dropped at its end
        jsr     mc_getc_t               | command
        bcs     5f
        move.b  %d0,WS_CMD(%a5)
        move.b  %d0,%d2
        jsr     mc_getc_t               | length
        bcs     5f
        move.b  %d0,WS_LEN(%a5)
        add.b   %d0,%d2
        move.w  %d0,%d3
        lea     WS_PAY(%a5),%a2
        bra     4f
3:      jsr     mc_getc_t
        bcs     5f
        move.b  %d0,(%a2)+
        add.b   %d0,%d2
4:      dbf     %d3,3b
        jsr     mc_getc_t               | sum
        bcs     5f
        sub.b   %d0,%d2
        jsr     mc_getc_t               | end byte
        bcs     5f
        cmpi.b  #ETX,%d0
        bne     7f
        tst.b   %d4
        bne     7f
        tst.b   %d2
        bne     7f
        rts
| The frame went wrong: swallow what follows until the line is quiet, then
| NAK it if it began as one of ours (d4 still 0).
7:      jsr     mc_getc_t
        bcc     7b
5:      tst.b   %d4
        bne     1b
        bsr     d_nak
6:      bra     1b

| d_payload: the address and the data of a payload.
|   in:  a5  workspace
|   out: carry set when the payload is shorter than an address; else
|        a0.l  the address
|        a2    the data after it
|        d3.l  their count (0 to 251)
d_payload:
        moveq   #0,%d3
        move.b  WS_LEN(%a5),%d3
        subq.w  #4,%d3
        bcs     1f
        movea.l WS_PAY(%a5),%a0
        lea     WS_PAY+4(%a5),%a2
1:      rts

| d_ack, d_nak: the reply byte.
|   out: -   used: d0
d_ack:
        moveq   #ACK,%d0
        jmp     mc_putc
d_nak:
        moveq   #NAK,%d0
        jmp     mc_putc

| d_sendframe: sends a frame of ours.
|   in:  d4.b  command
|        a0    the payload bytes
|        d3.w  their count, 0 to 249
|   used: d0, d2, d3, a0
d_sendframe:
        moveq   #STX,%d0
        jsr     mc_putc
        moveq   #0,%d0
        jsr     mc_putc
        move.b  %d4,%d0
        jsr     mc_putc
        move.b  %d4,%d2
        add.b   %d3,%d2
        move.b  %d3,%d0
        jsr     mc_putc
        bra     2f
1:      move.b  (%a0)+,%d0
        add.b   %d0,%d2
        jsr     mc_putc
2:      dbf     %d3,1b
        move.b  %d2,%d0
        jsr     mc_putc
        moveq   #ETX,%d0
        jmp     mc_putc

| ---------------------------------------------------------------------------
| The commands. Each is entered with the frame in the workspace (a5) and may
| use every other register.

| 80: read memory. Payload: address, then the count in one byte or in two
| (most significant first), 1 to 249. Answered by a 92 frame carrying the
| bytes as read, one byte access each; NAK for a count out of range.
d_read:
        bsr     d_payload
        bcs     d_nak
        cmpi.w  #1,%d3
        bne     1f
        move.b  (%a2),%d3
        bra     2f
1:      cmpi.w  #2,%d3
        bne     d_nak
        move.w  (%a2),%d3
2:      tst.w   %d3
        beq     d_nak
        cmpi.w  #249,%d3
        bhi     d_nak
        move.b  #NAK,WS_FAULT(%a5)
        moveq   #FRAME_DATA-0x100,%d4
        bsr     d_sendframe
        clr.b   WS_FAULT(%a5)
d_none:
        rts

| 81: write memory. Payload: address and data, copied byte by byte (any
| alignment, any device), then ACK.
d_write:
        bsr     d_payload
        bcs     d_nak
        move.b  #NAK,WS_FAULT(%a5)
        bra     2f
1:      move.b  (%a2)+,(%a0)+
2:      dbf     %d3,1b
        clr.b   WS_FAULT(%a5)
        bra     d_ack

| 82: call. Payload: address. No reply. Code that returns may have left any
| register or mask behind, so the loop starts afresh.
d_call:
        bsr     d_payload
        bcs     1f
        jsr     (%a0)
        bra     d_warm
1:      rts

| 83: erase the flash sector holding the address, then ACK or NAK (also NAK
| outside the flash).
d_sector:
        bsr     d_payload
        bcs     d_nak
        moveq   #1,%d3
        jsr     af_inrange
        bne     d_nak
        jsr     af_sector_erase
        bne     d_nak
        bra     d_ack

| 84: program flash. Payload: address and data, programmed one word at a
| time. A first byte at an odd address is merged with the stored byte before
| it, a last byte at an even address with the stored byte after it; the
| stored byte is programmed with its own value, which leaves it as it is.
| ACK when every word took; NAK at the first that did not, or when the data
| reach outside the flash (then nothing is programmed).
d_program:
        bsr     d_payload
        bcs     d_nak
        jsr     af_inrange
        bne     d_nak
        tst.l   %d3
        beq     d_ack
        move.l  %a0,%d0
        btst    #0,%d0
        beq     1f
        subq.l  #1,%a0                  | odd first byte
        move.b  (%a0),%d0
        lsl.w   #8,%d0
        move.b  (%a2)+,%d0
        jsr     af_program
        bne     d_nak
        addq.l  #2,%a0
        subq.l  #1,%d3
1:      cmpi.l  #2,%d3
        blo     2f
        move.b  (%a2)+,%d0
        lsl.w   #8,%d0
        move.b  (%a2)+,%d0
        jsr     af_program
        bne     d_nak
        addq.l  #2,%a0
        subq.l  #2,%d3
        bra     1b
2:      tst.l   %d3
        beq     d_ack
        move.b  (%a2)+,%d0              | odd last byte
        lsl.w   #8,%d0
        move.b  1(%a0),%d0
        jsr     af_program
        bne     d_nak
        bra     d_ack

| 86: rate. Payload: the clock-select code. ACK at the old rate; mc_setrate
| lets it leave the transmitter before the change.
d_rate:
        tst.b   WS_LEN(%a5)
        beq     d_nak
        bsr     d_ack
        move.b  WS_PAY(%a5),%d0
        jmp     mc_setrate

| 89: the program command of another family; answered by an empty 92 frame
| and no reply byte, which its sender takes as no answer.
d_empty:
        moveq   #FRAME_DATA-0x100,%d4
        moveq   #0,%d3
        bra     d_sendframe

| 8A: checksum, a command of ours. Payload: address and length, four bytes
| each. Answered by a 92 frame carrying the CRC-32 (the IEEE/zlib one, most
| significant byte first) of the bytes from the address, one byte access
| each, a nibble at a time from a 16-entry table; NAK for another payload
| size or a length of 0. The loader asks for 64 KB at a time at most.
d_crc:
        cmpi.b  #8,WS_LEN(%a5)
        bne     d_nak
        movea.l WS_PAY(%a5),%a0
        move.l  WS_PAY+4(%a5),%d3
        beq     d_nak
        lea     d_crctab(%pc),%a1
        moveq   #-1,%d0
        move.b  #NAK,WS_FAULT(%a5)
1:      move.b  (%a0)+,%d1
        eor.b   %d1,%d0
        moveq   #15,%d2                 | low nibble
        and.w   %d0,%d2
        lsl.w   #2,%d2
        lsr.l   #4,%d0
        move.l  0(%a1,%d2.w),%d1
        eor.l   %d1,%d0
        moveq   #15,%d2                 | high nibble
        and.w   %d0,%d2
        lsl.w   #2,%d2
        lsr.l   #4,%d0
        move.l  0(%a1,%d2.w),%d1
        eor.l   %d1,%d0
        subq.l  #1,%d3
        bne     1b
        clr.b   WS_FAULT(%a5)
        not.l   %d0
        move.l  %d0,WS_PAY(%a5)
        lea     WS_PAY(%a5),%a0
        moveq   #4,%d3
        moveq   #FRAME_DATA-0x100,%d4
        bra     d_sendframe

d_crctab:
        .long   0x00000000,0x1DB71064,0x3B6E20C8,0x26D930AC
        .long   0x76DC4190,0x6B6B51F4,0x4DB26158,0x5005713C
        .long   0xEDB88320,0xF00F9344,0xD6D6A3E8,0xCB61B38C
        .long   0x9B64C2B0,0x86D3D2D4,0xA00AE278,0xBDBDF21C

| 8B: what the monitor offers beyond the family's commands, a command of
| ours. Answered by a 92 frame: the answer's version (1), the offers (bit 0
| sector erase, bit 1 the checksum 8A, bit 2 a fast stage may be loaded into
| the free RAM), then the free RAM's first address and its size, four bytes
| each. The free RAM is what our code, vectors and stack leave alone; the
| build's linker script gives FREE and FREE_SIZE. A payload is ignored.
d_offers:
        lea     d_offered(%pc),%a0
        moveq   #d_offered_end-d_offered,%d3
        moveq   #FRAME_DATA-0x100,%d4
        bra     d_sendframe

        .even
d_offered:
        .byte   1                       | version
        .byte   0x07                    | sector erase, checksum, fast stage
        .long   FREE
        .long   FREE_SIZE
d_offered_end:

| 8F: erase the chip. ACK at once (the erase takes seconds), then ACK when
| the chip erased, NAK when it did not. The loader waits for the status as
| long as an erase can take, on every board.
d_erase:
        bsr     d_ack
        jsr     af_chip_erase
        bne     d_nak
        bra     d_ack

| ---------------------------------------------------------------------------
| The exception vector table, 1 KB, which the VBR points at: the initial
| stack, the reset entry, and d_trap for every other vector.
        .section .vectors,"a"
        .globl  d_vectors
d_vectors:
        .long   STACK
        .long   d_entry
        .rept   254
        .long   d_trap
        .endr
