/* Added to the linker's own script for the torvel program: the zeroed
   variables marked TORVEL_ZEROED_LAST (platform/late_zeroed.h) follow every
   other .bss section, the C library's too, and come before .lbss. */
SECTIONS
{
  .bss.torvel_last (NOLOAD) : { *(.bss.torvel_last) }
}
INSERT AFTER .bss;
