// KORVEL: spiral bands drawn once, set turning by rotating the palette.
#include <cstdio>
#include <cstdlib>

#include "ginput.h"
#include "graphics.h"
#include "gtext.h"
#include "host.h"
#include "options.h"
#include "settings.h"
#include "spiral.h"

// The library's description of a failed graphics start, then halt: a
// failure, whatever the key.
void gerrcrash(int gerror) {
    printf("\nGraphics error: %s", grapherrormsg(gerror));
    printf("\nPress any key to halt:");
    getch();
    exit(1);
}

// Only codes from a to z change, by the 32 between the two cases in ASCII ('r' 114 becomes 'R'
// 82); other codes pass through, so function keys reach the switch in main unaltered.
int ToUpper(int k) { return (k >= 'a' && k <= 'z') ? k - 32 : k; }

int main(int argc, char* argv[]) {
    // Start and stop are percentages of half the screen height: the drawing scales them by resy /
    // 200, so 25 on 480 lines is 60 pixels. Each band here starts where the one before it stops.
    spirt spir[3] = {{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}};
    short nosp = 3, esp = 0, sweeps = 1, steps = 1;
    const char str_cw[2][4] = {"CW", "ACW"};
    int gdriver = VGA, gmode = VGAHI, gerror;
    int resx, resy, midx, midy, i;
    signed char k = 0;
    char buf[500];
    palettetype pal;
    optionst opt;

    ReadOptions(argc, argv, &opt);
    StartSettings(opt.settings, spir, &nosp, &esp, &sweeps, &steps);
    // The separate options override the settings text, so they come after StartSettings; 0 means
    // the option was not given.
    if (opt.sweeps) SetSweeps(opt.sweeps, &sweeps, &steps);
    if (opt.spirals) nosp = opt.spirals;
    if (opt.run) k = 'R';
    gerror = registerbgidriver(EGAVGA_driver);
    if (gerror < 0) gerrcrash(gerror);
    initgraph(&gdriver, &gmode, "");
    gerror = graphresult();
    if (gerror != 0) gerrcrash(gerror);
    resx = getmaxx() + 1;
    resy = getmaxy() + 1;
    midx = resx / 2;
    midy = resy / 2;

    for (;;) {
        // A run first: R at the menu, or a start straight into one.
        ShareSettings(spir, nosp, esp, sweeps, steps);
        // k still holds the key from the previous pass, or the R set for --run. The run precedes
        // the menu, so the menu is redrawn once a key ends the animation.
        if (k == 'R') {
            setbkcolor(0);
            cleardevice();
            runturns(1);
            // Must come before the drawing: it saves the palette that AnimatePalette puts back at
            // the end, and sets entries 1 to 14, which the bands are drawn in, to their two
            // starting colours.
            PreparePalette(&pal);
            for (i = 0; i < nosp; i++) DrawSpiral(spir[i], resy, midx, midy);
            AnimatePalette(&pal, steps, sweeps);
            runturns(0);
        }
        setbkcolor(0);
        cleardevice();
        snprintf(buf, sizeof buf,
                 "            #d#9*** #BKORVEL #9***#2#s#n#n#n#n#n#n"
                 "#EF1#2 sweeps / step  : #3%d#2  (screen sweeps)#n#n"
                 "#EF2#2 steps / sweep  : #3%d#2  (steps)#n#n"
                 "#EN#2umber of spirals : #3%d#2#n#n#n"
                 "#E1#2,#E2#2,#E3#2 Edit spiral : #3%d",
                 sweeps, steps, nosp, esp + 1);
        OutFormatTextXY(96, 1, buf);
        OutFormatTextXY(96, 264, "#ER#2un#n#n#EQ#2uit");
        // All three columns show whatever nosp is, 192 pixels apart at x 64, 256 and 448.
        for (i = 0; i < 3; i++) {
            OutFormatTextXY(1, 1, i == esp ? "#g" : "#G");
            snprintf(buf, sizeof buf,
                     "#ES#2tart     : #3%d %%#n#n"
                     "#2Sto#EP#2      : #3%d %%#n#n"
                     "#EA#2rms      : #3%d#n#n"
                     "#ET#2wist     : #3%d \xF8#n#n"
                     "#2D#EI#2rection : #3%s#2",
                     spir[i].start, spir[i].stop, spir[i].arms, spir[i].twist, str_cw[(spir[i].direc + 1) / 2]);
            OutFormatTextXY(i * 192 + 64, 152, buf);
        }
        OutFormatTextXY(1, 1, "#g");

        // Held as a signed 8-bit character: the box-drawing characters
        // 197 and 196 read as F1 and F2.
        k = static_cast<signed char>(ToUpper(GetKey()));
        switch (k) {
        case '1':
        case '2':
        case '3':
            // esp counts from 0, the key and the menu from 1.
            esp = static_cast<short>(k - '1');
            break;
        case -59:  // F1
            GetIntXY(300, 400, &sweeps);
            // The typed number goes in by value and comes back clamped to 1 to 99, with steps
            // derived from it.
            SetSweeps(sweeps, &sweeps, &steps);
            break;
        case -60:  // F2
            GetIntXY(300, 400, &steps);
            SetSteps(steps, &sweeps, &steps);
            break;
        case 'N':
            // Goes from 1 to 2 to 3 and back to 1.
            nosp = static_cast<short>(nosp % 3 + 1);
            break;
        case 'S':
            GetIntXY(300, 400, &spir[esp].start);
            spir[esp].start = ClampRadius(spir[esp].start);
            break;
        case 'P':
            GetIntXY(300, 400, &spir[esp].stop);
            spir[esp].stop = ClampRadius(spir[esp].stop);
            break;
        case 'A':
            GetIntXY(300, 400, &spir[esp].arms);
            spir[esp].arms = ClampArms(spir[esp].arms);
            break;
        case 'T':
            GetIntXY(300, 400, &spir[esp].twist);
            break;
        case 'I':
            spir[esp].direc = static_cast<short>(-spir[esp].direc);
            break;
        case 'Q':
            closegraph();
            exit(0);
        default:
            break;
        }
    }
}
