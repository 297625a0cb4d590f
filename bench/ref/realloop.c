/* realloop: the work of realloop.zqs in C, to check its checksum. Variables
   are floats; each expression is worked out in double and rounded to a
   float when it is stored, as the interpreter's real mode does. */
#include <stdio.h>
#include <math.h>

int main(void)
{
    float s = 0, x, y;
    long t = 0;
    for (int r = 1; r <= 150; r++) {
        for (x = 0; x <= 100.0f; x = (float)((double)x + 0.01f)) {
            y = (float)((double)x * 1.5 + 2.0);
            s = (float)((double)s + (double)y / ((double)x + 1.0) + r * (double)0.001f);
            if (!(s < 1000.0f)) {
                s = (float)((double)s - 1000.0);
                t = t + 1;
            }
        }
    }
    printf("CHECKSUM %ld %d\n", t, (int)floor(s));
    return 0;
}
