// Where the large or seldom-written zeroed variables lie.
//
// The linker puts the .lbss sections after every other zeroed variable of
// the program. A buffer placed there leaves the few small variables every
// run touches on pages of their own, so a question faults in fewer pages of
// zeroed memory; a buffer only a failing run writes costs a run that does
// not fail nothing at all.
#pragma once

// TORVEL_LATE_ZEROED("name") before a zeroed variable puts it in the section
// .lbss.name: one name for each group that should lie together.
#define TORVEL_LATE_ZEROED(name) __attribute__((section(".lbss." name)))

// TORVEL_ZEROED_LAST before a zeroed variable that every run writes only the
// first bytes of puts it in .bss.torvel_last, which the program's link
// (cmake/zeroed-last.ld) places after every other .bss variable, the C
// library's too: its first bytes then share the last page of the small
// variables, and the rest stays untouched. Without that link it is one more
// .bss variable.
#define TORVEL_ZEROED_LAST __attribute__((section(".bss.torvel_last")))

// TORVEL_ZEROED_FIRST is the same for one variable that goes ahead of every
// other .bss variable: its first bytes share the page of the initialised
// data, which every run faults in, and the small variables after it start
// on a page of their own, so its untouched rest lies on no page a run
// touches.
#define TORVEL_ZEROED_FIRST __attribute__((section(".bss.torvel_first")))
