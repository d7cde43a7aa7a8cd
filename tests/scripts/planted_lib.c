/* A library planted under a system library's name in the folder a program starts in:
   if the loader takes it, its constructor leaves a mark (or the program fails to start,
   for it lacks what the real library exports). */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void planted(void)
{
    const char *mark = getenv("VNT_PLANTED_MARK");
    if (mark) {
        FILE *f = fopen(mark, "w");
        if (f)
            fclose(f);
    }
}
