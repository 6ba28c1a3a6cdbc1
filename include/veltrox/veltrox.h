/* Veltrox: room-acoustics pyramid tracer. C interface for host programs.
 *
 * Trace runs one simulation described by a command line (a model file name
 * and switches); Sum adds up the results files named in a list file. Both
 * return 1 when the call ran and 0 when the library was busy or the call
 * failed. TRACER and SUMMER are the same calls in the shape that rundll-style
 * hosts use. Window and instance handles are passed as void pointers. */
#ifndef VELTROX_VELTROX_H
#define VELTROX_VELTROX_H

#ifdef __cplusplus
extern "C" {
#endif

int TRACE(const char* commandLine);
int SUM(const char* listFile);
int TRACER(void* window, void* instance, const char* commandLine, int show);
int SUMMER(void* window, void* instance, const char* listFile, int show);

int Trace(const char* commandLine);
int Sum(const char* listFile);

/* The library also exports int Trace(const char*) and int Sum(const char*)
 * with C++ linkage for hosts built against that interface; they behave
 * exactly like the C functions declared here. */

#ifdef __cplusplus
}
#endif

#endif
