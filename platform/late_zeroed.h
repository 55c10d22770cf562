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
