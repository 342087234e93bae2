# FLAGCALL's int 60h handler: keeps the flags the call came with (those
# the int pushed) in flagsSeen and returns with the direction flag set, as
# a careless handler may, through a far return that leaves the flags as
# they are.
	.code16
	.text
	.globl flagHandler
flagHandler:
	pushw %bp
	movw %sp, %bp
	pushw %ax
	movw 6(%bp), %ax		# above the saved BP: IP, CS, the flags
	movw %ax, %cs:flagsSeen
	popw %ax
	popw %bp
	sti
	std
	lret $2

	.data
	.globl flagsSeen
flagsSeen:
	.word 0
