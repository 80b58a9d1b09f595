/* Layout of the self-unpacking player, and of any program linked with the player library to
   be packed the same way (installed as lib/brackwater.ld). The player's code, constants and
   data come first (.text, .rdata, .data, .bss, each starting on a page so that each can get
   its own protection); the loader (.boot) comes last, with the import tables, the decoder and
   the few routines it shares with the player, so that the packed player can be appended to it.
   The packer (songtool pack) then stores .text to .data packed in .boot and leaves their
   pages empty. */
/* The symbols carry the extra underscore of 32-bit C names: ___player_start__ is
   __player_start__ in the code. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    ___player_start__ = .;
    *(EXCLUDE_FILE(*boot.cpp.obj *boot_unpack.cpp.obj *boot_library.cpp.obj *lzma_decode.cpp.obj *song_payload.cpp.obj *pe_section.cpp.obj *tiny_runtime.cpp.obj *_chkstk_ms.o) .text
      EXCLUDE_FILE(*boot.cpp.obj *boot_unpack.cpp.obj *boot_library.cpp.obj *lzma_decode.cpp.obj *song_payload.cpp.obj *pe_section.cpp.obj *tiny_runtime.cpp.obj *_chkstk_ms.o) .text$*
      EXCLUDE_FILE(*boot.cpp.obj *boot_unpack.cpp.obj *boot_library.cpp.obj *lzma_decode.cpp.obj *song_payload.cpp.obj *pe_section.cpp.obj *tiny_runtime.cpp.obj *_chkstk_ms.o) .text.*)
    ___CTOR_LIST__ = .;
    __CTOR_LIST__ = .;
    LONG (-1);
    KEEP(*(.ctors));
    KEEP(*(.ctor));
    KEEP(*(SORT_BY_NAME(.ctors.*)));
    LONG (0);
    ___DTOR_LIST__ = .;
    __DTOR_LIST__ = .;
    LONG (-1);
    LONG (0);
  }
  .rdata BLOCK(__section_alignment__) :
  {
    ___player_rdata__ = .;
    *(EXCLUDE_FILE(*boot.cpp.obj *boot_unpack.cpp.obj *boot_library.cpp.obj *lzma_decode.cpp.obj *song_payload.cpp.obj *pe_section.cpp.obj *tiny_runtime.cpp.obj) .rdata
      EXCLUDE_FILE(*boot.cpp.obj *boot_unpack.cpp.obj *boot_library.cpp.obj *lzma_decode.cpp.obj *song_payload.cpp.obj *pe_section.cpp.obj *tiny_runtime.cpp.obj) .rdata$*)
  }
  .data BLOCK(__section_alignment__) :
  {
    ___player_data__ = .;
    *(.data)
    *(SORT(.data$*))
    LONG (0);  /* the section always exists, so the packer and the loader agree on its end */
    ___player_end__ = .;
  }
  .bss BLOCK(__section_alignment__) :
  {
    __bss_start__ = . ;
    *(.bss)
    *(SORT(.bss$*))
    *(COMMON)
    __bss_end__ = . ;
  }
  /DISCARD/ :
  {
    *(.debug$S)
    *(.debug$T)
    *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.eh_frame*)
  }
  .boot BLOCK(__section_alignment__) :
  {
    /* The import tables, which the system fills before the loader runs (it makes them
       writable for that, as it does for import tables among constants). */
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    *(.text .text$* .text.*)
    *(.rdata .rdata$*)
    . = ALIGN(4);
    ___boot_end__ = .;
  }
}
