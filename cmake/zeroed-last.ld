/* Added to the linker's own script for the torvel program: the zeroed
   variables marked TORVEL_ZEROED_FIRST (platform/late_zeroed.h) come right
   after the initialised data, their section ending on a page's end so that
   .bss starts a page of its own; those marked TORVEL_ZEROED_LAST follow
   every other .bss section, the C library's too, and come before .lbss. */
SECTIONS
{
  .bss.torvel_first (NOLOAD) : { *(.bss.torvel_first) . = ALIGN(4096); }
}
INSERT BEFORE .bss;
SECTIONS
{
  .bss.torvel_last (NOLOAD) : { *(.bss.torvel_last) }
}
INSERT AFTER .bss;
