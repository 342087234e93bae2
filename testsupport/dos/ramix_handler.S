# The resident part of RAMIXTSR: an int 21h handler that answers control
# reads (function 4404h) for the drive it serves with the segment of its
# control block, and passes every other call to the handler it replaced.
# It runs on its caller's stack and registers and reaches its own data
# through CS, so it needs no segment of its own.
#
# Control block bytes of the driver's own (ramix_tsr.cpp lays out the rest):
#   25  control reads answered or refused, counted
#   26  1 once a read came after releaseMark (18) was 255 and
#       diskSegment (19-20) was 0: the driver was told its disk is gone
	.code16
	.text
	.globl ramixInt21
	.globl ramixOldInt21, ramixControlSegment, ramixDrive, ramixFailLaterReads

	.set releaseMark, 18
	.set diskSegment, 19
	.set readCount, 25
	.set toldMark, 26
	.set generalFailure, 0x1F

ramixInt21:
	cmpw $0x4404, %ax
	jne .Lchain
	cmpb %cs:ramixDrive, %bl	# its drive's number, 1 for A
	jne .Lchain

	sti
	pushw %es
	movw %cs:ramixControlSegment, %es
	incb %es:readCount
	cmpb $255, %es:releaseMark
	jne .Lanswer
	cmpw $0, %es:diskSegment
	jne 1f
	movb $1, %es:toldMark
1:	cmpb $0, %cs:ramixFailLaterReads
	je .Lanswer
	popw %es
	movw $generalFailure, %ax
	stc
	lretw $2			# the flags of this return, carry set

.Lanswer:				# as many of the segment's 2 bytes as asked for
	pushw %bx
	pushw %cx
	movw %dx, %bx			# DS:BX, the caller's buffer
	movw %es, %ax
	cmpw $2, %cx
	jbe 2f
	movw $2, %cx
2:	jcxz 3f
	movb %al, (%bx)
	cmpw $1, %cx
	je 3f
	movb %ah, 1(%bx)
3:	movw %cx, %ax			# the bytes delivered
	popw %cx
	popw %bx
	popw %es
	clc
	lretw $2

.Lchain:
	ljmpw *%cs:ramixOldInt21

	.data
ramixOldInt21:
	.word 0, 0
ramixControlSegment:
	.word 0
ramixDrive:
	.byte 0
ramixFailLaterReads:
	.byte 0
