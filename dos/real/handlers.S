# The converter's own handlers of the break key (23h from DOS, 1Bh from
# the BIOS) and of disk errors (24h). They run on whatever stack was in
# use and touch nothing but a byte of the program's, through CS.
	.code16
	.text
	.globl breakHandler, criticalErrorHandler
	.globl breakPending, criticalErrorCode

# A break becomes a pending key; the interrupted call goes on.
breakHandler:
	movb $1, %cs:breakPending
	iret

# The failing call fails (AL = 3), with the error kept: DI's low byte.
criticalErrorHandler:
	pushw %ax
	movw %di, %ax
	movb %al, %cs:criticalErrorCode
	popw %ax
	movb $3, %al
	iret

	.data
breakPending:
	.byte 0
criticalErrorCode:
	.byte 0
