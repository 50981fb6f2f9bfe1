// GTEXT: text on the graphics screen with inline '#' markup for colour,
// size, direction, new lines and tabs.
#ifndef KORVEL_LIB_GTEXT_H
#define KORVEL_LIB_GTEXT_H

// Draws str character by character, the first cell's top-left corner at
// (xstart, y). Escapes (case matters):
//   #n new line          #t tab to the next 8-cell stop from screen column 0
//   #b back one cell     #0..#9, #A..#F colour 0..15 (ignored while grey)
//   #d double size       #s single size
//   #h horizontal        #v vertical (glyphs turned; text still runs along x)
//   #G grey-out on       #g grey-out off (the colour stays 7)
//   ## a '#'             '#' and anything else: both skipped
// A '#' at the very end ends the call. Size, direction and grey-out persist
// from one call to the next; the colour is the graphics library's current
// one, so it persists too. An empty string still applies the style.
void OutFormatTextXY(int xstart, int y, const char* str);

#endif
