// GINPUT: key codes, case folding, the line editor and the numeric fields.
#include "ginput.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "graphics.h"

namespace {

// Code page 437 a-ring, a-umlaut, o-umlaut and their capitals, as the signed
// 8-bit values 0x86, 0x84, 0x94 and 0x8F, 0x8E, 0x99.
const signed char lower[3] = {-122, -124, -108};
const signed char upper[3] = {-113, -114, -103};

// c compared as a signed 8-bit character: bytes 0x80..0xFF are negative, so
// only the three letters above can fold among them.
int CharToUc(int c) {
    int i;
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    for (i = 0; i < 3; i++) {
        if (c == lower[i]) return upper[i];
    }
    return c;
}

// The editor's cursor: a bar two pixels wide and one cell high in colour 12.
// Pattern 0 paints the background, which hides it.
void DrawCursor(int x, int y, int h, int pattern) {
    setfillstyle(pattern, 12);
    bar(x, y, x + 1, y + h - 1);
}

// The decimal number at the start of s, as atof reads it: blanks, a sign,
// digits with an optional fraction and exponent; 0 if there is none.
// strtold alone would also take hexadecimal, "inf" and "nan".
long double DecimalToLd(char* s) {
    char* p = s;
    int digits = 0;
    char* q;

    while (std::isspace(static_cast<unsigned char>(*p))) p++;
    if (*p == '+' || *p == '-') p++;
    for (; *p >= '0' && *p <= '9'; p++) digits++;
    if (*p == '.') {
        for (p++; *p >= '0' && *p <= '9'; p++) digits++;
    }
    if (digits == 0) return 0;
    if (*p == 'e' || *p == 'E') {
        q = p + 1;
        if (*q == '+' || *q == '-') q++;
        if (*q >= '0' && *q <= '9') {
            while (*q >= '0' && *q <= '9') q++;
            p = q;
        }
    }
    *p = 0;
    return std::strtold(s, nullptr);
}

}  // namespace

int GetKey() {
    int key = getch();
    // An extended key arrives as 0 followed by its scan code.
    if (key == 0) return -getch();
    return key;
}

int ReadKey() {
    if (kbhit()) return GetKey();
    return 0;
}

void StrToUc(char* str) {
    for (; *str; str++) *str = static_cast<char>(CharToUc(static_cast<signed char>(*str)));
}

void IntToUc(int* c) { *c = CharToUc(*c); }

void GetStringDefXY(int x, int y, char* str, int maxlen) {
    int w, h, len, key, t, on;

    if (maxlen < 0) return;
    w = textwidth("O");
    h = textheight("O");
    // Cut before measuring, so strlen never reads past the buffer.
    str[maxlen] = 0;

    setcolor(11);
    moveto(x - 4, y - 4);
    linerel(w * maxlen + 6, 0);
    linerel(0, h + 7);
    linerel(-w * maxlen - 6, 0);
    linerel(0, -h - 7);
    setfillstyle(0, 0);
    bar(x, y, x + maxlen * w, y + h);
    moveto(x, y);
    setcolor(15);
    outtext(str);
    len = static_cast<int>(std::strlen(str));

    for (;;) {
        setcolor(15);
        // Held as an int: as a char, 128..255 would be negative and 173
        // would read as Del.
        key = ReadKey();
        if (key == 13) return;
        if (key == 27) {
            str[0] = 0;
            return;
        }
        if (key == 8 || key == -83) {
            if (len > 0) {
                len--;
                str[len] = 0;
                setfillstyle(0, 15);
                bar(x + w * len, y, x + w * (len + 1) - 1, y + h - 1);
            }
        } else if (key >= 32 && key != '#' && len < maxlen) {
            // '#' is refused: shown through OutFormatTextXY it would start an escape.
            str[len] = static_cast<char>(key);
            len++;
            str[len] = 0;
            outtextxy(x + w * (len - 1), y, &str[len - 1]);
        }

        // Blink until a key waits: shown for 30 ticks of 10 ms, hidden for
        // 30. t runs round at 60 so that it never overflows, however long
        // the field waits.
        on = 0;
        for (t = 0;; t = (t + 1) % 60) {
            delay(10);
            if (t / 30) {
                if (on) {
                    DrawCursor(x + w * len, y, h, 0);
                    on = 0;
                }
            } else if (!on) {
                DrawCursor(x + w * len, y, h, 1);
                on = 1;
            }
            if (kbhit()) {
                if (on) DrawCursor(x + w * len, y, h, 0);
                break;
            }
        }
    }
}

void GetStringXY(int x, int y, char* str, int maxlen) {
    // With a negative maxlen the caller has no room, not even for str[0].
    if (maxlen < 0) return;
    str[0] = 0;
    GetStringDefXY(x, y, str, maxlen);
}

void GetIntXY(int x, int y, short* pi) {
    char buf[7];
    long v;

    GetStringXY(x, y, buf, 6);
    if (buf[0] == 0) return;
    // A number beyond what the field holds stops at its bound rather than
    // wrapping round to some unrelated value.
    v = std::atol(buf);
    if (v > SHRT_MAX) v = SHRT_MAX;
    if (v < SHRT_MIN) v = SHRT_MIN;
    *pi = static_cast<short>(v);
}

void GetLDoubleXY(int x, int y, long double* pd) {
    char buf[20];

    GetStringXY(x, y, buf, 19);
    if (buf[0] != 0) *pd = DecimalToLd(buf);
}
