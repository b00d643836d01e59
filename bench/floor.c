/* The physical floor for a stdio server: answers every line with one fixed line. */
#include <stdio.h>

int main(void) {
  static char line[1 << 20];
  while (fgets(line, sizeof line, stdin)) {
    fputs("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n", stdout);
    fflush(stdout);
  }
  return 0;
}
