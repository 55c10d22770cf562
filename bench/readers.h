// torvel-bench readers: the cost per byte of the line readers of the files a
// sysop hands the tools, torvel-import's licence rows and torvel-check
// --usage's log lines, each timed as a whole process through its command
// line on generated files: ordinary lines, long lines under the row limit,
// and one line of 1 GiB (a sparse file) that a bounded reader refuses early.
// Prints wall time, MB/s and peak memory per file; nothing is asserted.
#pragma once

namespace torvel::bench {

// torvel-bench readers --dir SCRATCH --tools DIR [--megabytes N] [--runs N]
//                      [--out DIR]
int readers(int argc, char** argv);

}  // namespace torvel::bench
