/* Veltrox: room-acoustics pyramid tracer. C interface for host programs.
 *
 * Trace runs one simulation described by a command line (a model file name
 * and switches); Sum adds up the results files named in a list file. Both
 * return 1 when the call ran (a cancelled run included) and 0 when the
 * library was busy with another call or the call failed. TRACER and SUMMER
 * are the same calls in the shape that rundll-style hosts use: the window
 * handle becomes the parent of the progress window of this and later Trace
 * calls; the instance handle and the show flag are not used. Window and
 * instance handles are passed as void pointers.
 *
 * The library serves one call at a time on the caller's thread. During a
 * Trace run it dispatches the thread's pending messages; a Trace or Sum call
 * made from such a message returns 0 at once. */
#ifndef VELTROX_VELTROX_H
#define VELTROX_VELTROX_H

/* On Windows the functions use the standard calling convention of Windows
 * exports (stdcall; the same as the C convention on 64-bit), and the
 * library's module-definition file names them with their ordinals. */
#if defined(_WIN32)
#define VELTROX_API
#define VELTROX_CALL __stdcall
#elif defined(__GNUC__)
#define VELTROX_API __attribute__((visibility("default")))
#define VELTROX_CALL
#else
#define VELTROX_API
#define VELTROX_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

VELTROX_API int VELTROX_CALL TRACE(const char* commandLine);
VELTROX_API int VELTROX_CALL SUM(const char* listFile);
VELTROX_API int VELTROX_CALL TRACER(void* window, void* instance, const char* commandLine, int show);
VELTROX_API int VELTROX_CALL SUMMER(void* window, void* instance, const char* listFile, int show);

VELTROX_API int VELTROX_CALL Trace(const char* commandLine);
VELTROX_API int VELTROX_CALL Sum(const char* listFile);

/* The library also exports int Trace(const char*) and int Sum(const char*)
 * with C++ linkage (symbols _Z5TracePKc and _Z3SumPKc) for hosts built
 * against that interface; they behave exactly like the C functions.
 *
 * Ordinals of veltrox.dll: TRACE 1, SUM 2, _Z3SumPKc 3, _Z5TracePKc 4,
 * Trace 5, Sum 6, TRACER 101, SUMMER 102. Setting the environment variable
 * VELTROX_CONSOLE to a non-empty value other than 0 before the DLL is
 * loaded makes it write its boxes and progress to standard error instead of
 * showing windows (for batch runs). */

#ifdef __cplusplus
}
#endif

#endif
