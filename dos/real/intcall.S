# intcall(vector, in, out): one interrupt call with the registers of a
# Registers record (registers.h: eax 0, ebx 4, ecx 8, edx 12, esi 16,
# edi 20, ebp 24, ds 28, es 30, flags 32), in the 32-bit calling
# convention of the compiler's 16-bit code: arguments on the stack, a
# 4-byte return address. The flags go in from the record too; DS, ES and
# SS are the program's again on return, and the direction flag clear.
	.code16
	.text
	.globl intcall
	.type intcall, @function
intcall:
	pushl %ebp
	movl %esp, %ebp			# the frame: 8 vector, 12 in, 16 out
	pushl %ebx
	pushl %esi
	pushl %edi
	pushw %ds
	pushw %es			# the frame - 16

	movb 8(%ebp), %al		# the vector, into the int below
	movb %al, 1f+1
	jmp 0f				# so that the patched byte is fetched anew
0:	movl 12(%ebp), %esi
	movl 0(%esi), %eax
	movl 4(%esi), %ebx
	movl 8(%esi), %ecx
	movl 12(%esi), %edx
	movl 20(%esi), %edi
	movw 30(%esi), %es
	pushl 24(%esi)
	pushw 28(%esi)
	pushw 32(%esi)
	movl 16(%esi), %esi
	popfw				# the flags the call is to see
	popw %ds
	popl %ebp
1:	int $0				# the stack is at the frame - 16 again

	pushl %ebp
	pushw %ds
	pushfw				# the frame - 24
	cld				# a handler may leave it set; the compiler's code takes it clear
	movw %cs, %bp
	movw %bp, %ds
	movzwl %sp, %ebp
	addl $24, %ebp
	pushl %esi
	movl 16(%ebp), %esi		# out
	movl %eax, 0(%esi)
	movl %ebx, 4(%esi)
	movl %ecx, 8(%esi)
	movl %edx, 12(%esi)
	popl 16(%esi)
	movl %edi, 20(%esi)
	popw 32(%esi)
	popw 28(%esi)
	popl 24(%esi)
	movw %es, 30(%esi)

	popw %es
	popw %ds
	popl %edi
	popl %esi
	popl %ebx
	popl %ebp
	retl
	.size intcall, .-intcall
