// The graphics, console and timing services the program is written against:
// a 640 x 480, 16-colour, palette-indexed screen with an 8 x 8 bitmap font,
// a DOS-style keyboard, millisecond delays and a 60 Hz display refresh.
#ifndef KORVEL_PLATFORM_GRAPHICS_H
#define KORVEL_PLATFORM_GRAPHICS_H

struct palettetype {
    unsigned char size;
    signed char colors[16];
};

// The display driver linked into the program; pass it to registerbgidriver.
void EGAVGA_driver();

// Driver and mode numbers, and the result codes graphresult gives.
enum { VGA = 9, VGAHI = 2 };
enum {
    grOk = 0,
    grNoInitGraph = -1,
    grNotDetected = -2,
    grFileNotFound = -3,
    grInvalidDriver = -4,
    grNoLoadMem = -5,
    grNoScanMem = -6,
    grNoFloodMem = -7,
    grFontNotFound = -8,
    grNoFontMem = -9,
    grInvalidMode = -10,
    grError = -11,
    grIOerror = -12,
    grInvalidFont = -13,
    grInvalidFontNum = -14,
    grInvalidVersion = -18
};

int registerbgidriver(void (*driver)());
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
int graphresult();
const char* grapherrormsg(int errorcode);
int getmaxx();
int getmaxy();
void closegraph();

void setbkcolor(int color);
void cleardevice();
void getpalette(palettetype* palette);
void setpalette(int colornum, int color);
void setallpalette(const palettetype* palette);

void putpixel(int x, int y, int color);
// Pixels packed as (y * (getmaxx() + 1) + x) | color << PIXELCOLORSHIFT,
// drawn in order as as many putpixel calls would draw them, at less cost;
// an offset past the screen's last pixel draws nothing.
enum { PIXELCOLORSHIFT = 19 };
void putpixels(const int* points, int n);
void setcolor(int color);
void settextstyle(int font, int direction, int charsize);
int textwidth(const char* textstring);
int textheight(const char* textstring);
void outtextxy(int x, int y, const char* textstring);
void outtext(const char* textstring);
void moveto(int x, int y);
void linerel(int dx, int dy);
void setfillstyle(int pattern, int color);
void bar(int left, int top, int right, int bottom);

// Console: getch gives one byte of a keystroke (0 then the scan code for an
// extended key); kbhit is non-zero while a keystroke waits and never reads it.
int getch();
int kbhit();
void delay(unsigned milliseconds);

// Returns at the start of the next refresh of the 60 Hz display.
void waitrefresh();

#endif
