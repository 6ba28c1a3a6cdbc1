/* A host that ends in one of the ways a real host may: it makes CALLS calls
 * of Trace with MODEL_LINE, on the main thread or on a second one, and then
 * returns from main, calls exit, or unloads the library first. Built twice:
 * loading the library with dlopen, and linked to it at build time
 * (VELTROX_LINKED, where LIBRARY is ignored and there is no dlclose).
 * Usage:
 *   lifecycle_host LIBRARY CALLS main|thread return|exit|dlclose MODEL_LINE
 * The last line it prints stays in the stdio buffer until the process ends:
 * it is seen only when the exit completes. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "veltrox/veltrox.h"

#ifndef VELTROX_LINKED
#include <dlfcn.h>
#endif

typedef __typeof__(Trace) TraceFunction;

static TraceFunction* trace;
#ifndef VELTROX_LINKED
static void* library;
#endif
static int calls;
static const char* ending;
static const char* modelLine;

static void callAndEnd(int onThread) {
  for (int i = 0; i < calls; ++i) printf("Trace=%d\n", trace(modelLine));
  printf("ended by %s\n", ending);
#ifndef VELTROX_LINKED
  if (strcmp(ending, "dlclose") == 0) dlclose(library);
#endif
  if (strcmp(ending, "exit") == 0 || onThread) exit(0);
}

static void* onSecondThread(void* unused) {
  (void)unused;
  callAndEnd(1);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr,
            "usage: lifecycle_host LIBRARY CALLS main|thread return|exit|dlclose MODEL_LINE\n");
    return 2;
  }
  calls = atoi(argv[2]);
  ending = argv[4];
  modelLine = argv[5];
#ifdef VELTROX_LINKED
  trace = Trace;
#else
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  /* ISO C has no cast from an object pointer to a function pointer. */
  void* symbol = dlsym(library, "Trace");
  memcpy(&trace, &symbol, sizeof trace);
#endif
  if (strcmp(argv[3], "thread") == 0) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, onSecondThread, NULL) != 0) return 2;
    pthread_join(thread, NULL);
    return 3; /* the thread ends the process */
  }
  callAndEnd(0);
  return 0;
}
