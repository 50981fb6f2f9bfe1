// GTEXT: formatted text output.
#include "gtext.h"

#include "graphics.h"

void OutFormatTextXY(int xstart, int y, const char* str) {
    // The style belongs to the module, not to a call: a call holding only
    // escapes sets up the calls that follow.
    static int dir = 0;
    static int size = 1;
    static int grout = 0;
    static int w = 0;
    static int h = 0;
    char outstr[2] = " ";
    int x = xstart;
    char c;

    settextstyle(0, dir, size);
    if (grout) setcolor(7);
    while (*str) {
        // Measured again for every character: the escape before it may have
        // changed the style. So #n steps by the height in force when it is met.
        w = textwidth("O");
        h = textheight("O");
        if (*str != '#') {
            outstr[0] = *str++;
            outtextxy(x, y, outstr);
            x += w;
            continue;
        }
        c = str[1];
        if (c == 0) return;
        if (c >= '0' && c <= '9') {
            if (!grout) setcolor(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            if (!grout) setcolor(c - 'A' + 10);
        } else {
            switch (c) {
            case 'n':
                x = xstart;
                y += h;
                break;
            case 't':
                // Stops count from column 0 of the screen, not from xstart.
                x += w * (8 - ((x / w) % 8));
                break;
            case 'b':
                x -= w;
                break;
            case 'd':
                size = 2;
                break;
            case 's':
                size = 1;
                break;
            case 'h':
                dir = 0;
                break;
            case 'v':
                dir = 1;
                break;
            case 'G':
                grout = 1;
                setcolor(7);
                break;
            case 'g':
                grout = 0;
                break;
            case '#':
                outstr[0] = '#';
                outtextxy(x, y, outstr);
                x += w;
                break;
            default:
                break;
            }
        }
        str += 2;
        settextstyle(0, dir, size);
    }
}
