/* Link script of the phone's program images.

   Two loadable segments: code and constants, read and execute, starting
   with the ELF header (the image's first byte is its header, ELF_BEGIN);
   then the data, read and write, from a page boundary, so the phone can
   map the two apart. The file keeps no gap: segments are aligned in memory
   only (max-page-size is 16 on the command line). */

PHDRS
{
  text    PT_LOAD FILEHDR PHDRS FLAGS(5);  /* R X */
  data    PT_LOAD FLAGS(6);                /* R W */
  dynamic PT_DYNAMIC FLAGS(6);
}

SECTIONS
{
  . = SIZEOF_HEADERS;
  .hash       : { *(.hash) } :text
  .dynsym     : { *(.dynsym) }
  .dynstr     : { *(.dynstr) }
  .rel.dyn    : { *(.rel.dyn) *(.rel.data*) *(.rel.text*) *(.rel.rodata*) *(.rel.got) }
  .rel.plt    : { *(.rel.plt) }
  .plt        : { *(.plt) }
  .text       : { *(.text .text.*) }
  .rodata     : { *(.rodata .rodata.*) }
  .ARM.extab  : { *(.ARM.extab .ARM.extab.*) }
  .ARM.exidx  : { *(.ARM.exidx .ARM.exidx.*) }

  /* The phone's pages are 4 KiB. */
  . = ALIGN(0x1000);
  .data.rel.ro : { *(.data.rel.ro .data.rel.ro.*) } :data
  .dynamic    : { *(.dynamic) } :data :dynamic
  .got        : { *(.got.plt) *(.got) } :data
  /* Kept so the image check and the loader see constructors and refuse them. */
  .preinit_array : { KEEP(*(.preinit_array)) }
  .init_array : { KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array)) }
  .fini_array : { KEEP(*(SORT(.fini_array.*))) KEEP(*(.fini_array)) }
  .data       : { *(.data .data.*) }
  .bss        : { *(.dynbss) *(.bss .bss.*) *(COMMON) }
}
