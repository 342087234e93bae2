# The key feeder's interrupt 16h handler and its call of DOS's EXEC.
# The handler runs inside the program under test, whose DS and stack are
# its own: it reaches the feeder's data through CS only.
	.code16
	.text
	.globl keyboardHandler, dosHandler, execProgram
	.globl oldKeyboard, oldDos, originalBreak, feedKeys, feedCount, feedAt, keysRanOut

# Functions 0 and 10h take the next key of the script, 1 and 11h show it;
# the rest go to the BIOS.
#
# The script's break key (the word breakWord) is what the PC's gives: to a
# program that has taken the BIOS's break (1Bh) over, the call of its
# handler and then the key 0000h the BIOS puts in its buffer; the handler
# is called as the key before it is taken, so that the program's next poll
# finds the break first, as after a real press. To any other program it is
# Ctrl-C's key, 2E03h.
#
# A wait with no key left gets endedWord once, the word no key gives: a
# program's test build (build/dos/test/) then ends as the host's does when
# its input runs out (its end routine, return code 1); a shipped program
# takes it as a key. Asked again, the feeder ends the program itself with
# return code 1.
	.set breakWord, 0xFF03
	.set endedWord, 0xFFFF
	.set ctrlC, 0x2E03

keyboardHandler:
	cmpb $0x00, %ah
	je .Ltake
	cmpb $0x10, %ah
	je .Ltake
	cmpb $0x01, %ah
	je .Lpeek
	cmpb $0x11, %ah
	je .Lpeek
	ljmp *%cs:oldKeyboard
.Ltake:
	pushw %bx
	movw %cs:feedAt, %bx
	cmpw %cs:feedCount, %bx
	jae .Lranout
	shlw $1, %bx
	movw %cs:feedKeys(%bx), %ax
	cmpw $breakWord, %ax
	jne .Ltaken
	movw $ctrlC, %ax
	call breakTakenOver
	je .Ltaken
	# Taken over but not called ahead (the script's first key): code 3
	# now, the BIOS's key at the next call.
	movw $0, %cs:feedKeys(%bx)
	popw %bx
	iret
.Ltaken:
	incw %cs:feedAt
	call raiseNextBreak
	popw %bx
	iret
.Lranout:
	popw %bx
	cmpb $0, %cs:keysRanOut
	jne 1f
	movb $1, %cs:keysRanOut
	movw $endedWord, %ax
	iret
1:	movw $0x4c01, %ax
	int $0x21
.Lpeek:
	pushw %bp
	movw %sp, %bp
	pushw %bx
	cmpb $0, %cs:flushing
	jne .Lnone
	movw %cs:feedAt, %bx
	cmpw %cs:feedCount, %bx
	jae .Lnone
	shlw $1, %bx
	movw %cs:feedKeys(%bx), %ax
	cmpw $breakWord, %ax
	jne 2f
	movw $ctrlC, %ax
2:	andw $0xffbf, 6(%bp)		# ZF clear in the flags IRET gives back: a key
	jmp 1f
.Lnone:
	orw $0x0040, 6(%bp)		# ZF set: none
1:	popw %bx
	popw %bp
	iret

# DOS's 0Ch empties the keyboard's buffer, then runs the function AL
# names. A DOS whose console driver empties it by asking int 16h whether
# a key waits and taking it (DOS 3.3 and later) would take the whole
# script: while DOS empties the buffer, no key waits. The function after
# it runs as a call of its own, with the script's keys.
dosHandler:
	cmpb $0x0c, %ah
	je 1f
	ljmp *%cs:oldDos
1:	pushw %ax
	movb $1, %cs:flushing
	movw $0x0c00, %ax
	pushfw
	lcall *%cs:oldDos
	movb $0, %cs:flushing
	popw %ax
	cmpb $0x01, %al
	je 2f
	cmpb $0x06, %al
	je 2f
	cmpb $0x07, %al
	je 2f
	cmpb $0x08, %al
	je 2f
	cmpb $0x0a, %al
	je 2f
	movb $0, %al
	iret
2:	movb %al, %ah
	ljmp *%cs:oldDos

# ZF clear when the running program has taken the BIOS's break over: its
# vector 1Bh is no longer the one the feeder found.
breakTakenOver:
	pushw %ds
	pushw %ax
	xorw %ax, %ax
	movw %ax, %ds
	movw 0x1b*4, %ax
	cmpw %cs:originalBreak, %ax
	jne 1f
	movw 0x1b*4+2, %ax
	cmpw %cs:originalBreak+2, %ax
1:	popw %ax			# the flags of the last comparison stay
	popw %ds
	ret

# When the next key of the script is the break and the program has taken
# the break over: its handler is called now, and the key left is the
# BIOS's 0000h.
raiseNextBreak:
	pushw %bx
	movw %cs:feedAt, %bx
	cmpw %cs:feedCount, %bx
	jae 1f
	shlw $1, %bx
	cmpw $breakWord, %cs:feedKeys(%bx)
	jne 1f
	call breakTakenOver
	je 1f
	movw $0, %cs:feedKeys(%bx)
	int $0x1b
1:	popw %bx
	ret

# uint32_t execProgram(const char* path, const void* parameters): DOS's
# 4B00h; AX, with bit 16 set when the carry was. The stack is put back by
# hand, since DOS 2 kept no register over the call.
execProgram:
	pushl %ebp
	movl %esp, %ebp
	pushl %ebx
	pushl %esi
	pushl %edi
	pushw %ds
	pushw %es
	movw %ss, %cs:.LsavedSS
	movw %sp, %cs:.LsavedSP
	movl 8(%ebp), %edx
	movl 12(%ebp), %ebx
	movw $0x4b00, %ax
	int $0x21
	cli
	movw %cs:.LsavedSS, %ss
	movw %cs:.LsavedSP, %sp
	sti
	movzwl %sp, %esp
	movzwl %ax, %eax
	jnc 2f
	orl $0x10000, %eax
2:	popw %es
	popw %ds
	popl %edi
	popl %esi
	popl %ebx
	popl %ebp
	retl
.LsavedSS:
	.word 0
.LsavedSP:
	.word 0

	.data
	.balign 2
oldKeyboard:
	.long 0
oldDos:
	.long 0
originalBreak:
	.long 0
feedCount:
	.word 0
feedAt:
	.word 0
keysRanOut:
	.byte 0
flushing:
	.byte 0
	.bss
	.balign 2
feedKeys:
	.space 2 * 8192
