/* A Windows host program written in C, as a foreign host of veltrox.dll:
 * it loads the library with LoadLibrary and reaches its functions with
 * GetProcAddress only. Commands:
 *   win_host exports DLL
 *       every export by name and by ordinal, and nothing else exported
 *   win_host call DLL EXPORT TEXT
 *       calls a Trace-shaped (TRACE, Trace, _Z5TracePKc, #1, #4, ...) or
 *       Sum-shaped export with TEXT and prints "EXPORT=RESULT"
 *   win_host dialog DLL TEXT PICTURE
 *       runs TRACER, given a window of the host, with the real progress
 *       window and, from a timer, checks that window's owner, title and
 *       controls while the run is under way, saves a picture of it (BMP),
 *       presses Cancel and answers Yes to the question
 *   win_host boxes DLL TEXT
 *       loads the library and runs Trace with the real message boxes, and
 *       presses OK in every "ERROR" and "WARNING" box, printing its caption
 *       and first line as "box=CAPTION|TEXT"
 *   win_host quit DLL TEXT
 *       runs Trace with the real progress window and posts a quit message
 *       to the thread once it is tracing
 * The exit status is 0 when every check passed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

typedef int(WINAPI* TextFunction)(const char*);

struct Export {
  const char* name;
  WORD ordinal;
  const char* function; /* the function it must reach: Trace, Sum, TRACER or SUMMER */
};

static const struct Export exports[] = {
    {"TRACE", 1, "Trace"},       {"SUM", 2, "Sum"},         {"_Z3SumPKc", 3, "Sum"},
    {"_Z5TracePKc", 4, "Trace"}, {"Trace", 5, "Trace"},     {"Sum", 6, "Sum"},
    {"TRACER", 101, "TRACER"},   {"SUMMER", 102, "SUMMER"},
};
#define EXPORT_COUNT (sizeof exports / sizeof exports[0])

static HMODULE load(const char* path) {
  HMODULE module = LoadLibraryA(path);
  if (!module) fprintf(stderr, "cannot load %s: error %lu\n", path, (unsigned long)GetLastError());
  return module;
}

static FARPROC byOrdinal(HMODULE module, WORD ordinal) {
  return GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
}

/* The names in the export directory of the loaded module. */
static int listExportedNames(HMODULE module, const char** names, int capacity) {
  const BYTE* base = (const BYTE*)module;
  const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
  const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY* entry =
      &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const IMAGE_EXPORT_DIRECTORY* directory =
      (const IMAGE_EXPORT_DIRECTORY*)(base + entry->VirtualAddress);
  const DWORD* nameOffsets = (const DWORD*)(base + directory->AddressOfNames);
  int count = (int)directory->NumberOfNames;
  for (int i = 0; i < count && i < capacity; ++i) names[i] = (const char*)(base + nameOffsets[i]);
  return count;
}

static int checkExports(const char* path) {
  HMODULE module = load(path);
  if (!module) return 1;
  int failures = 0;
  for (size_t i = 0; i < EXPORT_COUNT; ++i) {
    FARPROC named = GetProcAddress(module, exports[i].name);
    FARPROC numbered = byOrdinal(module, exports[i].ordinal);
    FARPROC target = GetProcAddress(module, exports[i].function);
    const int good = named && named == numbered && named == target;
    printf("%-12s @%-3u %s\n", exports[i].name, exports[i].ordinal, good ? "ok" : "WRONG");
    if (!good) ++failures;
  }
  const char* names[64];
  const int count = listExportedNames(module, names, 64);
  if (count != (int)EXPORT_COUNT) {
    printf("%d names exported, %d expected:", count, (int)EXPORT_COUNT);
    for (int i = 0; i < count && i < 64; ++i) printf(" %s", names[i]);
    printf("\n");
    ++failures;
  }
  FreeLibrary(module);
  printf("%s\n", failures ? "exports WRONG" : "exports ok");
  return failures ? 1 : 0;
}

static FARPROC find(HMODULE module, const char* exportName) {
  if (exportName[0] == '#') return byOrdinal(module, (WORD)atoi(exportName + 1));
  return GetProcAddress(module, exportName);
}

static int callExport(const char* path, const char* exportName, const char* text) {
  HMODULE module = load(path);
  if (!module) return 1;
  FARPROC function = find(module, exportName);
  if (!function) {
    printf("%s missing\n", exportName);
    return 1;
  }
  const int result = ((TextFunction)(void (*)(void))function)(text);
  printf("%s=%d\n", exportName, result);
  fflush(stdout);
  FreeLibrary(module);
  return 0;
}

/* ---- the progress window, watched from a timer while Trace runs ---- */

static const char* picturePath;
static char seenTitle[300];
static int seenControls;
static int pictureSaved;
static int cancelPressed;
static int questionAnswered;
static int ticks;
static HWND hostWindow;
static int ownedByHost;

typedef int(WINAPI* WindowFunction)(HWND, HINSTANCE, const char*, int);

static BOOL CALLBACK countChild(HWND window, LPARAM count) {
  (void)window;
  ++*(int*)count;
  return TRUE;
}

/* Every label of the window whose text is wider than its control, as the
 * system draws it with the dialog's font, joined by commas. */
static char clipped[512];

static BOOL CALLBACK checkLabel(HWND control, LPARAM unused) {
  (void)unused;
  char kind[16] = "";
  char text[128] = "";
  GetClassNameA(control, kind, sizeof kind);
  GetWindowTextA(control, text, sizeof text);
  const LONG style = GetWindowLongA(control, GWL_STYLE);
  if (strcmp(kind, "Static") != 0 || (style & SS_TYPEMASK) != SS_LEFT || !text[0]) return TRUE;
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, (HGDIOBJ)SendMessageA(control, WM_GETFONT, 0, 0));
  SIZE size;
  GetTextExtentPoint32A(dc, text, (int)strlen(text), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  RECT r;
  GetClientRect(control, &r);
  if (size.cx > r.right - r.left && strlen(clipped) + strlen(text) + 2 < sizeof clipped) {
    if (clipped[0]) strcat(clipped, ",");
    strcat(clipped, text);
  }
  return TRUE;
}

static BOOL CALLBACK findProgress(HWND window, LPARAM found) {
  char title[300];
  GetWindowTextA(window, title, sizeof title);
  if (IsWindowVisible(window) && GetDlgItem(window, 109) &&
      strncmp(title, "Veltrox Trace", 13) == 0) {
    *(HWND*)found = window;
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK findQuestion(HWND window, LPARAM found) {
  char title[64];
  char text[128] = "";
  GetWindowTextA(window, title, sizeof title);
  HWND yes = GetDlgItem(window, IDYES);
  /* The message box's text is its static control (id 0xffff). */
  GetDlgItemTextA(window, 0xffff, text, sizeof text);
  if (yes && strcmp(title, "Veltrox Trace") == 0 &&
      strstr(text, "Really want to cancel the calculation?")) {
    *(HWND*)found = window;
    return FALSE;
  }
  return TRUE;
}

/* A picture of the window as it is on the screen, as a 24-bit BMP. */
static int savePicture(HWND window, const char* path) {
  RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  RECT r;
  GetWindowRect(window, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return 0;
  HDC screen = GetDC(NULL);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info;
  memset(&info, 0, sizeof info);
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const DWORD rowBytes = ((DWORD)width * 3 + 3) & ~3u;
  const DWORD size = rowBytes * (DWORD)height;
  BYTE* pixels = (BYTE*)malloc(size);
  int ok = pixels && GetDIBits(memory, bitmap, 0, (UINT)height, pixels, (BITMAPINFO*)&info,
                               DIB_RGB_COLORS) == height;
  /* A picture of one colour shows no window. */
  int colours = 0;
  for (DWORD i = 3; ok && i < size && !colours; i += 3)
    colours = memcmp(pixels, pixels + i, 3) != 0;
  if (ok && colours) {
    BITMAPFILEHEADER file;
    memset(&file, 0, sizeof file);
    file.bfType = 0x4d42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + size;
    FILE* out = fopen(path, "wb");
    ok = out && fwrite(&file, sizeof file, 1, out) == 1 &&
         fwrite(&info, sizeof info, 1, out) == 1 && fwrite(pixels, 1, size, out) == size;
    if (out) fclose(out);
  }
  free(pixels);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(NULL, screen);
  return ok && colours;
}

static void CALLBACK onTimer(HWND window, UINT message, UINT_PTR id, DWORD time) {
  (void)window, (void)message, (void)id, (void)time;
  ++ticks;
  HWND question = NULL;
  EnumThreadWindows(GetCurrentThreadId(), findQuestion, (LPARAM)&question);
  if (question) {
    if (!questionAnswered)
      PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                   (LPARAM)GetDlgItem(question, IDYES));
    questionAnswered = 1;
    return;
  }
  if (cancelPressed) return;
  HWND progress = NULL;
  EnumThreadWindows(GetCurrentThreadId(), findProgress, (LPARAM)&progress);
  if (!progress) return;
  GetWindowTextA(progress, seenTitle, sizeof seenTitle);
  ownedByHost = GetWindow(progress, GW_OWNER) == hostWindow;
  char status[64] = "";
  char current[32] = "";
  char elapsed[32] = "";
  GetDlgItemTextA(progress, 109, status, sizeof status);
  GetDlgItemTextA(progress, 101, current, sizeof current);
  GetDlgItemTextA(progress, 105, elapsed, sizeof elapsed);
  /* The picture shows a run under way: tracing for a second or more, with
   * pyramids done and the times estimated. */
  const int underWay = strcmp(status, "Tracing ...") == 0 && strcmp(current, "0") != 0 &&
                       strcmp(elapsed, "00:00:00") != 0;
  if (!underWay && ticks < 50) return;
  seenControls = 0;
  EnumChildWindows(progress, countChild, (LPARAM)&seenControls);
  clipped[0] = '\0';
  EnumChildWindows(progress, checkLabel, 0);
  pictureSaved = savePicture(progress, picturePath);
  printf("status=%s current=%s\n", status, current);
  /* The Cancel button, pressed as a user would. */
  PostMessageA(progress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
               (LPARAM)GetDlgItem(progress, IDCANCEL));
  cancelPressed = 1;
}

static int watchDialog(const char* path, const char* text, const char* picture) {
  picturePath = picture;
  HMODULE module = load(path);
  if (!module) return 1;
  /* Through TRACER, whose window becomes the progress window's owner. */
  WindowFunction tracer = (WindowFunction)(void (*)(void))GetProcAddress(module, "TRACER");
  if (!tracer) return 1;
  hostWindow = CreateWindowA("STATIC", "veltrox host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL,
                             NULL, GetModuleHandleA(NULL), NULL);
  SetTimer(NULL, 0, 100, onTimer);
  const int result = tracer(hostWindow, module, text, SW_SHOWNORMAL);
  HWND left = NULL;
  EnumThreadWindows(GetCurrentThreadId(), findProgress, (LPARAM)&left);
  printf("TRACER=%d\n", result);
  printf("title=%s\n", seenTitle);
  printf("owner=%s\n", ownedByHost ? "host" : "other");
  printf("controls=%d\n", seenControls);
  printf("clipped labels=%s\n", clipped[0] ? clipped : "none");
  printf("picture=%s\n", pictureSaved ? "saved" : "missing");
  printf("cancel=%s\n", cancelPressed ? "pressed" : "never");
  printf("question=%s\n", questionAnswered ? "answered" : "never");
  printf("window after the run=%s\n", left ? "open" : "gone");
  fflush(stdout);
  FreeLibrary(module);
  /* Said as well as returned: a program started on Wine's own desktop does
   * not hand its exit status on. */
  const int ok = result == 1 && ownedByHost && pictureSaved && cancelPressed && questionAnswered &&
                 !left && !clipped[0];
  printf("dialog %s\n", ok ? "ok" : "WRONG");
  return ok ? 0 : 1;
}

/* ---- a quit message posted to the thread while a run is under way ---- */

static int quitPosted;

static void CALLBACK onQuitTimer(HWND window, UINT message, UINT_PTR id, DWORD time) {
  (void)window, (void)message, (void)id, (void)time;
  HWND question = NULL;
  EnumThreadWindows(GetCurrentThreadId(), findQuestion, (LPARAM)&question);
  if (question) {
    /* A quit stops the run without asking; a question is a fault. */
    questionAnswered = 1;
    PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                 (LPARAM)GetDlgItem(question, IDNO));
    return;
  }
  if (quitPosted) return;
  HWND progress = NULL;
  EnumThreadWindows(GetCurrentThreadId(), findProgress, (LPARAM)&progress);
  char status[64] = "";
  if (progress) GetDlgItemTextA(progress, 109, status, sizeof status);
  if (strcmp(status, "Tracing ...") != 0) return;
  PostQuitMessage(7);
  quitPosted = 1;
}

static int postQuit(const char* path, const char* text) {
  HMODULE module = load(path);
  if (!module) return 1;
  TextFunction trace = (TextFunction)(void (*)(void))GetProcAddress(module, "Trace");
  if (!trace) return 1;
  SetTimer(NULL, 0, 100, onQuitTimer);
  const int result = trace(text);
  MSG msg;
  const int quitLeft = PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE);
  printf("Trace=%d\n", result);
  printf("quit=%s\n", quitPosted ? "posted" : "never");
  printf("question=%s\n", questionAnswered ? "asked" : "never");
  printf("quit left in the queue=%s\n", quitLeft ? "yes" : "no");
  if (quitLeft) printf("quit code=%d\n", (int)msg.wParam);
  FreeLibrary(module);
  return 0;
}

/* ---- message boxes, answered from a timer as a user would ---- */

static int boxesSeen;

static BOOL CALLBACK answerBox(HWND window, LPARAM unused) {
  (void)unused;
  char title[64];
  char kind[16];
  GetClassNameA(window, kind, sizeof kind);
  GetWindowTextA(window, title, sizeof title);
  if (strcmp(kind, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  if (strcmp(title, "ERROR") != 0 && strcmp(title, "WARNING") != 0) return TRUE;
  HWND ok = GetDlgItem(window, IDOK);
  if (!ok || !IsWindowEnabled(window)) return TRUE;
  char text[600] = "";
  GetDlgItemTextA(window, 0xffff, text, sizeof text);
  text[strcspn(text, "\r\n")] = '\0';
  printf("box=%s|%s\n", title, text);
  ++boxesSeen;
  /* Disabled until it has gone, so that it is answered once. */
  EnableWindow(window, FALSE);
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)ok);
  return TRUE;
}

static void CALLBACK onBoxTimer(HWND window, UINT message, UINT_PTR id, DWORD time) {
  (void)window, (void)message, (void)id, (void)time;
  EnumThreadWindows(GetCurrentThreadId(), answerBox, 0);
}

/* The timer runs before the library is loaded: the boxes of its load are
 * shown inside LoadLibrary. */
static int answerBoxes(const char* path, const char* text) {
  SetTimer(NULL, 0, 100, onBoxTimer);
  HMODULE module = load(path);
  if (!module) return 1;
  TextFunction trace = (TextFunction)(void (*)(void))GetProcAddress(module, "Trace");
  if (!trace) return 1;
  const int result = trace(text);
  printf("Trace=%d\n", result);
  printf("boxes=%d\n", boxesSeen);
  FreeLibrary(module);
  return 0;
}

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IONBF, 0);
  if (argc == 3 && strcmp(argv[1], "exports") == 0) return checkExports(argv[2]);
  if (argc == 5 && strcmp(argv[1], "call") == 0) return callExport(argv[2], argv[3], argv[4]);
  if (argc == 5 && strcmp(argv[1], "dialog") == 0) return watchDialog(argv[2], argv[3], argv[4]);
  if (argc == 4 && strcmp(argv[1], "boxes") == 0) return answerBoxes(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "quit") == 0) return postQuit(argv[2], argv[3]);
  fprintf(stderr,
          "usage: win_host exports DLL\n"
          "       win_host call DLL EXPORT TEXT\n"
          "       win_host dialog DLL TEXT PICTURE.bmp\n"
          "       win_host boxes DLL TEXT\n"
          "       win_host quit DLL TEXT\n");
  return 2;
}
