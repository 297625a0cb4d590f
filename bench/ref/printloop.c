/* printloop: the checksum of printloop.zqs (the printing itself is left out). */
#include <stdio.h>
#include <string.h>

int main(void)
{
    const char *a = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    long t = 0;
    for (int i = 1; i <= 20000; i++) {
        int k = (i & 15) + 1;
        t += k + (unsigned char)a[k - 1];
    }
    printf("CHECKSUM %ld\n", t);
    return 0;
}
