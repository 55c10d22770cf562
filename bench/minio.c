/* The minimum-I/O program: for one question, it makes only the opens, reads
   and writes that the file formats force, and nothing else, so its row in
   the benchmark is the physical limit of a run that answers the question.
   torvel-bench derives the plan from the files torvel touches for that
   question (see bench/minimum.h) and passes it as arguments, one operation a
   word:

     oPATH          open PATH for reading; it takes the next file number
     uPATH          open PATH for reading and writing, made when missing
     rN,OFFSET,LEN  read LEN bytes of file N from OFFSET, in one call
     wN,OFFSET,LEN  write LEN bytes to file N at OFFSET, in one call
     sLEN           write LEN bytes to standard output, in one call

   Two more price what a run costs on the machine, for the benchmark's
   reading of each question's gap (run with no file operation beside them):

     cN             N system calls of the cheapest kind a run adds (fstat)
     pN             N pages touched that the run has not touched before

   Files stay open until the exit closes them. A file opened with u is read
   into and written from a buffer of its own, so the dialogue record it saves
   holds the bytes it read. Status 0 when every operation did what it says;
   1 and the operation on standard error when one did not, so a plan that no
   longer matches the files is noticed instead of timed. */
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kMaxFiles = 32 };

static char data[1 << 18];
static char record[1 << 12];
static char output[1 << 16];
static int fds[kMaxFiles];
enum { kPage = 4096, kMostPages = 256 };
/* Zeroed and never touched but by p: each page's first byte costs a fault. */
static volatile char fresh[kMostPages * kPage];
static char writable[kMaxFiles];

static int fail(const char* op) {
  static const char what[] = "torvel-minio: failed: ";
  (void)!write(2, what, sizeof what - 1);
  (void)!write(2, op, strlen(op));
  (void)!write(2, "\n", 1);
  return 1;
}

/* A decimal number ending at a comma or the end; the text after it in *end. */
static long number(const char* s, const char** end) {
  long n = 0;
  while (*s >= '0' && *s <= '9') n = n * 10 + (*s++ - '0');
  *end = s;
  return n;
}

static int file_op(const char* op) {
  const char* p;
  long n = number(op + 1, &p);
  if (*p != ',' || n < 0 || n >= kMaxFiles || fds[n] <= 0) return -1;
  long offset = number(p + 1, &p);
  if (*p != ',') return -1;
  long length = number(p + 1, &p);
  if (*p != '\0') return -1;
  char* buffer = writable[n] ? record : data;
  size_t room = writable[n] ? sizeof record : sizeof data;
  if ((size_t)length > room) return -1;
  ssize_t done = op[0] == 'r' ? pread(fds[n], buffer, (size_t)length, offset)
                              : pwrite(fds[n], buffer, (size_t)length, offset);
  return done == length ? 0 : -1;
}

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    const char* op = argv[i];
    switch (op[0]) {
      case 'o':
      case 'u':
        if (files == kMaxFiles) return fail(op);
        writable[files] = op[0] == 'u';
        fds[files] = op[0] == 'u' ? open(op + 1, O_RDWR | O_CREAT, 0644) : open(op + 1, O_RDONLY);
        if (fds[files] < 0) return fail(op);
        ++files;
        break;
      case 'r':
      case 'w':
        if (file_op(op) != 0) return fail(op);
        break;
      case 's': {
        const char* end;
        long length = number(op + 1, &end);
        if (*end != '\0' || (size_t)length > sizeof output) return fail(op);
        memset(output, '.', (size_t)length);
        if (write(1, output, (size_t)length) != length) return fail(op);
        break;
      }
      case 'c':
      case 'p': {
        const char* end;
        long count = number(op + 1, &end);
        if (*end != '\0' || count < 0 || (op[0] == 'p' && count > kMostPages)) return fail(op);
        struct stat st;
        for (long k = 0; k < count; ++k) {
          if (op[0] == 'c') {
            if (fstat(1, &st) != 0) return fail(op);
          } else {
            fresh[k * kPage] = 1;
          }
        }
        break;
      }
      default:
        return fail(op);
    }
  }
  return 0;
}
