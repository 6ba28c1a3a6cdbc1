/* A host program written in C: loads the library by path and calls every
 * entry point by name, as a foreign host would. Usage:
 *   c_host LIBRARY MODEL_LINE LIST_FILE
 * Prints one line "NAME=RESULT" per call. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "veltrox/veltrox.h"

typedef __typeof__(Trace) TraceFunction;
typedef __typeof__(TRACER) TracerFunction;
typedef __typeof__(Sum) SumFunction;
typedef __typeof__(SUMMER) SummerFunction;

/* ISO C has no cast from an object pointer to a function pointer; the
 * bytes are copied instead, as POSIX allows for dlsym results. */
#define FIND(library, name, function)                    \
  do {                                                   \
    void* symbol_ = dlsym(library, name);                \
    if (!symbol_) fprintf(stderr, "missing %s\n", name); \
    memcpy(&(function), &symbol_, sizeof(function));     \
  } while (0)

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: c_host LIBRARY MODEL_LINE LIST_FILE\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  const char* traces[] = {"Trace", "TRACE", "_Z5TracePKc"};
  const char* sums[] = {"Sum", "SUM", "_Z3SumPKc"};
  int window = 0;
  int missing = 0;
  for (int i = 0; i < 3; ++i) {
    TraceFunction* trace;
    FIND(library, traces[i], trace);
    if (trace)
      printf("%s=%d\n", traces[i], trace(argv[2]));
    else
      ++missing;
  }
  TracerFunction* tracer;
  FIND(library, "TRACER", tracer);
  if (tracer)
    printf("TRACER=%d\n", tracer(&window, library, argv[2], 1));
  else
    ++missing;
  for (int i = 0; i < 3; ++i) {
    SumFunction* sum;
    FIND(library, sums[i], sum);
    if (sum)
      printf("%s=%d\n", sums[i], sum(argv[3]));
    else
      ++missing;
  }
  SummerFunction* summer;
  FIND(library, "SUMMER", summer);
  if (summer)
    printf("SUMMER=%d\n", summer(&window, library, argv[3], 1));
  else
    ++missing;
  /* Nothing else leaves the library. */
  if (dlsym(library, "_ZN7veltrox9traceCallEPKc")) {
    printf("internal symbol visible\n");
    ++missing;
  }
  fflush(stdout);
  dlclose(library);
  return missing == 0 ? 0 : 1;
}
