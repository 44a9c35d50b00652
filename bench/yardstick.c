/* The yardstick: the same greeting and wait written with C stdio, built with
 * the release program's flags. Startup cannot get much cheaper than this. */
#include <stdio.h>

int main(void)
{
    int reply = 0;
    printf("\nhello world %d", 0);
    fflush(stdout); /* visible before the wait, as the C++ program's tied cin does */
    if (scanf("%d", &reply) != 1) {
        return 0; /* no number, or no input: the wait is over all the same */
    }
    return 0;
}
