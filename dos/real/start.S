# The start of a .COM program: CS, DS, ES and SS hold the program's
# segment, the image stands at 0100h. Until the processor is known to be
# a 386, only 8086 instructions are used, so that an older machine gets a
# message and a return code instead of a crash.
	.code16
	.section .text.start,"ax"
	.globl _start, processorKnown, refusals, refusalsEnd
_start:
	cld
	pushf
	popw %bx			# the flags as they came
	movw %bx, %ax
	andw $0x0fff, %ax
	pushw %ax
	popf
	pushf
	popw %ax
	andw $0xf000, %ax
	cmpw $0xf000, %ax
	je .Lno386			# an 8086 or 80186 keeps bits 12 to 15 set
	movw %bx, %ax
	orw $0x7000, %ax
	pushw %ax
	popf
	pushf
	popw %ax
	pushw %bx
	popf
	testw $0x7000, %ax
	jz .Lno386			# a 286 keeps bits 12 to 14 clear in real mode

processorKnown:				# a 386 or later from here on
	movw 2, %ax			# the PSP's end of the program's memory
	movw %cs, %dx
	subw %dx, %ax
	cmpw $__paragraphs, %ax
	jb .Lnomemory

	movw $__bss_start, %di		# the zero-filled data
	movw $__bss_end, %cx
	subw %di, %cx
	xorb %al, %al
	rep stosb

	movw $__stack_top, %sp
	movzwl %sp, %esp
	xorl %ebp, %ebp

	movw $__init_start, %si		# the constructors of static data, if any
1:	cmpw $__init_end, %si
	jae 2f
	calll *(%si)
	addw $4, %si
	jmp 1b
2:	calll dosStart			# never returns

refusals:				# 8086 instructions only, as above
.Lno386:
	movw $.Lneed386, %dx
	jmp .Lrefuse
.Lnomemory:
	movw $.Lneedmemory, %dx
.Lrefuse:
	movb $0x09, %ah
	int $0x21
	movb $0x30, %ah			# a version 1 system answers AL = 0 and has no 4Ch
	int $0x21
	cmpb $2, %al
	jb .Lversion1
	movw $__refusal_code, %ax	# the program's own code, set by its link
	movb $0x4c, %ah
	int $0x21
.Lversion1:
	int $0x20			# CS is the PSP, as 20h needs
refusalsEnd:

.Lneed386:
	.ascii "This program needs a 386 or later processor.\r\n$"
.Lneedmemory:
	.ascii "Not enough memory.\r\n$"
