/* A program built against an installed Veltrox: it links libveltrox by
 * name, traces the small room of the current folder and checks that the
 * results file appeared. */
#include <stdio.h>
#include <veltrox/veltrox.h>

int main(void) {
  const int ran = Trace("room -L2 -H3");
  FILE* results = fopen("room.__a", "r");
  printf("Trace=%d results=%s\n", ran, results ? "yes" : "no");
  if (results) fclose(results);
  return ran == 1 && results ? 0 : 1;
}
