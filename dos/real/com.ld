/* A tiny-model .COM: code, data, zero-filled data and stack in one 64 KiB
   segment, the image loaded at 0100h behind the PSP. The link of each
   program sets __stack_size, __memory_limit (the most of its segment it
   may take) and __refusal_code (the start-up refusals' return code). */
ENTRY(_start)
SECTIONS
{
    . = 0x100;
    .text : { *(.text.start) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_start = .;
        KEEP(*(SORT(.init_array.*) .init_array .ctors))
        __init_end = .;
    }
    .data : { *(.data .data.*) }
    __image_end = .;
    .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) __bss_end = .; }
    . = ALIGN(16);
    . = . + __stack_size;
    __stack_top = .;
    __paragraphs = __stack_top / 16;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors) }
}
ASSERT(__stack_top <= __memory_limit, "the program, its data and its stack do not fit its segment")
