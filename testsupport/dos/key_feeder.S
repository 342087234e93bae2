# The key feeder's interrupt 16h handler and its call of DOS's EXEC.
# The handler runs inside the program under test, whose DS and stack are
# its own: it reaches the feeder's data through CS only.
	.code16
	.text
	.globl keyboardHandler, execProgram
	.globl oldKeyboard, feedKeys, feedCount, feedAt, keysRanOut

# Functions 0 and 10h take the next key of the script, 1 and 11h show it;
# the rest go to the BIOS. A wait with no key left ends the program under
# test with return code 1, as the host's run ends when its input runs out.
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
	incw %cs:feedAt
	shlw $1, %bx
	movw %cs:feedKeys(%bx), %ax
	popw %bx
	iret
.Lranout:
	movb $1, %cs:keysRanOut
	movw $0x4c01, %ax
	int $0x21
.Lpeek:
	pushw %bp
	movw %sp, %bp
	pushw %bx
	movw %cs:feedAt, %bx
	cmpw %cs:feedCount, %bx
	jae .Lnone
	shlw $1, %bx
	movw %cs:feedKeys(%bx), %ax
	andw $0xffbf, 6(%bp)		# ZF clear in the flags IRET gives back: a key
	jmp 1f
.Lnone:
	orw $0x0040, 6(%bp)		# ZF set: none
1:	popw %bx
	popw %bp
	iret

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
feedCount:
	.word 0
feedAt:
	.word 0
keysRanOut:
	.byte 0
	.bss
	.balign 2
feedKeys:
	.space 2 * 8192
