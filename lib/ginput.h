// GINPUT: key codes, upper-case folding and a framed one-line editor in
// graphics mode with integer and floating-point fields built on it.
#ifndef KORVEL_LIB_GINPUT_H
#define KORVEL_LIB_GINPUT_H

// Key codes: 1..255 an ordinary character (code page 437; Enter 13, Esc 27,
// Backspace 8), minus the scan code for an extended key (F1 -59, F2 -60,
// Del -83), 0 from ReadKey when no key waits.
int GetKey();   // waits for a key
int ReadKey();  // a waiting key, or 0 at once

// a..z to A..Z, and the code page 437 letters a-ring, a-umlaut, o-umlaut
// (0x86, 0x84, 0x94) to their capitals (0x8F, 0x8E, 0x99).
void StrToUc(char* str);
// The same for one code held as a sign-extended 8-bit character: -122, -124
// and -108 become -113, -114 and -103; a positive 134 is left alone.
void IntToUc(int* c);

// Edits the text in str in a frame at (x, y), the top-left of the first
// character cell, in the text style now in force. str must hold maxlen + 1
// characters; a longer text is cut to maxlen. Enter keeps the text, Esc
// empties it; Backspace and Del delete the last character; '#' is refused.
// A negative maxlen returns at once, drawing and writing nothing.
void GetStringDefXY(int x, int y, char* str, int maxlen);
// As GetStringDefXY, starting from an empty field.
void GetStringXY(int x, int y, char* str, int maxlen);
// A 6-character field; non-empty text sets *pi to the low 16 bits of its
// decimal value. Empty text (Esc, or Enter at once) leaves *pi alone.
void GetIntXY(int x, int y, short* pi);
// A 19-character field; non-empty text sets *pd to its decimal value in
// extended precision, else *pd is left alone.
void GetLDoubleXY(int x, int y, long double* pd);

#endif
