/* strbuild: the work of strbuild.zqs in C, to check its checksum. */
#include <stdio.h>
#include <string.h>

static char a[4096], b[16], c[16];

/* MID$(s, p, n) into out: empty when p is past the end. */
static void mid(char *out, const char *s, int p, int n)
{
    int len = (int)strlen(s);
    if (p < 1) p = 1;
    if (p > len || n <= 0) { out[0] = 0; return; }
    if (n > len - p + 1) n = len - p + 1;
    memmove(out, s + p - 1, (size_t)n);
    out[n] = 0;
}

int main(void)
{
    long t = 0;
    for (int r = 1; r <= 1000; r++) {
        a[0] = 0;
        for (int i = 1; i <= 200; i++) {
            size_t n = strlen(a);
            a[n] = (char)(65 + i / 8);
            a[n + 1] = 'x';
            a[n + 2] = 'y';
            a[n + 3] = 0;
            n += 3;
            b[0] = a[0]; b[1] = a[1];
            memcpy(b + 2, a + n - 3, 4);
            mid(c, a, i / 2 + 1, i & 7);
            if (strlen(a) >= 120)
                mid(a, a, 40, (int)strlen(a) - 50);
            t += (long)strlen(a) + (unsigned char)b[strlen(b) - 1] + (long)strlen(c);
        }
    }
    printf("CHECKSUM %ld %d\n", t, (int)strlen(a));
    return 0;
}
