// The settings as text: written in one fixed order, read back strictly.
#include "settings.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "host.h"

namespace {

// Index 0 stands for direc -1 and 1 for direc 1. Writing and reading share the table, so both use
// the same words.
const char* const str_dir[2] = {"cw", "acw"};
const char* const str_band[5] = {"start", "stop", "arms", "twist", "direction"};

// Counts the terminating null, so a token holds at most 23 characters.
enum { TOKENLEN = 24 };

// One field of the text: its name for messages, and where reading is.
struct readt {
    const char* p;
    char name[40];
    char* why;
};

// The next token, up to a '.', a ',' or the end; 0 and a reason when it is
// missing or too long to be any field.
int Token(readt* r, char* tok) {
    int n = 0;
    while (r->p[n] != 0 && r->p[n] != '.' && r->p[n] != ',') {
        if (n == TOKENLEN - 1) {
            snprintf(r->why, SETTINGSWHYLEN, "%s: too long", r->name);
            return 0;
        }
        tok[n] = r->p[n];
        n++;
    }
    tok[n] = 0;
    if (n == 0) {
        snprintf(r->why, SETTINGSWHYLEN, "%s: missing", r->name);
        return 0;
    }
    // Moves past the token only, leaving the separator for Separator to check; on failure p stays
    // put.
    r->p += n;
    return 1;
}

// The separator after a field: sep, or the end of the text when sep is 0.
int Separator(readt* r, char sep) {
    if (*r->p == sep) {
        // The terminating null is matched but not stepped over, so p stays inside the text.
        if (sep != 0) r->p++;
        return 1;
    }
    if (sep == 0) {
        snprintf(r->why, SETTINGSWHYLEN, "%s: nothing may follow it", r->name);
    } else {
        snprintf(r->why, SETTINGSWHYLEN, "%s: '%c' expected after it", r->name, sep);
    }
    return 0;
}

// A whole number, optionally after a one-letter mark: '-' and digits,
// stopped at the bounds of 16 bits as the menu's number field stops it.
int Number(readt* r, char mark, short* v, char sep) {
    char tok[TOKENLEN];
    if (!Token(r, tok)) return 0;
    const char* q = tok;
    if (mark != 0 && *q++ != mark) {
        snprintf(r->why, SETTINGSWHYLEN, "%s: '%s' does not start with %c", r->name, tok, mark);
        return 0;
    }
    const int neg = *q == '-';
    if (neg) q++;
    long n = 0;
    // With no digits the loop and the check below would pass and give 0; the x makes the check
    // fail, so a lone '-' is refused.
    if (*q == 0) q = "x";  // no digits at all
    for (; *q >= '0' && *q <= '9'; q++) {
        // Digits stop adding once n is past 32767, so n cannot exceed 327679 or overflow; 99999 is
        // held as it is and then cut to 32767 below.
        if (n <= SHRT_MAX) n = n * 10 + (*q - '0');
    }
    if (*q != 0) {
        snprintf(r->why, SETTINGSWHYLEN, "%s: '%s' is not a whole number", r->name, tok);
        return 0;
    }
    if (neg) n = -n;
    if (n > SHRT_MAX) n = SHRT_MAX;
    if (n < SHRT_MIN) n = SHRT_MIN;
    *v = static_cast<short>(n);
    return Separator(r, sep);
}

int Direction(readt* r, short* v, char sep) {
    char tok[TOKENLEN];
    if (!Token(r, tok)) return 0;
    int i;
    for (i = 0; i < 2 && strcmp(tok, str_dir[i]) != 0; i++) {}
    if (i == 2) {
        snprintf(r->why, SETTINGSWHYLEN, "%s: '%s' is neither cw nor acw", r->name, tok);
        return 0;
    }
    *v = static_cast<short>(i * 2 - 1);
    return Separator(r, sep);
}

short Clamp(short v, short lo, short hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Integer division makes steps 1 when sweeps is 1 and 0 otherwise. AnimatePalette's loops run
// their body before testing, so 0 still gives one palette step.
void SetSweeps(short typed, short* sweeps, short* steps) {
    *sweeps = Clamp(typed, 1, 99);
    *steps = static_cast<short>(1 / *sweeps);
}

// The mirror of SetSweeps: 5 steps leave sweeps at 0, which still waits for one refresh between
// changes.
void SetSteps(short typed, short* sweeps, short* steps) {
    *steps = Clamp(typed, 1, 99);
    *sweeps = static_cast<short>(1 / *steps);
}

// The only upper limit is that of a short; DrawBand stops at the first circle wholly off the
// screen.
short ClampRadius(short typed) { return typed < 0 ? 0 : typed; }
short ClampArms(short typed) { return Clamp(typed, 1, 1500); }

void WriteSettings(const settingst* s, char* out) {
    // The speed as it was typed: sweeps / step unless steps / sweep went above 1.
    int n = snprintf(out, SETTINGSLEN, "k1.n%d.e%d.%c%d", s->nosp, s->esp + 1, s->steps > 1 ? 't' : 'w',
                     s->steps > 1 ? s->steps : s->sweeps);
    for (int i = 0; i < 3; i++) {
        const spirt* b = &s->spir[i];
        // n is where the next band goes. Within the menu's clamps the head takes at most 12
        // characters and each band 28, so 96 in all, which fits SETTINGSLEN.
        n += snprintf(out + n, static_cast<size_t>(SETTINGSLEN - n), ".%d,%d,%d,%d,%s", b->start, b->stop, b->arms,
                      b->twist, str_dir[b->direc > 0]);
    }
}

int ReadSettings(const char* text, settingst* s, char* why) {
    // Fields are read into a copy, so a failure at a late one leaves s as it was.
    settingst t = *s;
    readt r = {text, "version", why};
    char tok[TOKENLEN];
    short v = 0;

    if (!Token(&r, tok)) return 0;
    if (strcmp(tok, "k1") != 0) {
        snprintf(why, SETTINGSWHYLEN, "version: '%s' is not k1", tok);
        return 0;
    }
    if (!Separator(&r, '.')) return 0;
    snprintf(r.name, sizeof r.name, "number of spirals");
    if (!Number(&r, 'n', &v, '.')) return 0;
    t.nosp = Clamp(v, 1, 3);
    snprintf(r.name, sizeof r.name, "spiral edited");
    if (!Number(&r, 'e', &v, '.')) return 0;
    // The text counts from 1 and esp from 0, so e1 gives 0.
    t.esp = static_cast<short>(Clamp(v, 1, 3) - 1);
    snprintf(r.name, sizeof r.name, "speed");
    // Only looks at the letter; anything but t is taken as w, so Number rejects a wrong one with
    // its usual message.
    const char mark = *r.p == 't' ? 't' : 'w';
    if (!Number(&r, mark, &v, '.')) return 0;
    if (mark == 't') {
        SetSteps(v, &t.sweeps, &t.steps);
    } else {
        SetSweeps(v, &t.sweeps, &t.steps);
    }
    for (int i = 0; i < 3; i++) {
        spirt* b = &t.spir[i];
        short* num[4] = {&b->start, &b->stop, &b->arms, &b->twist};
        for (int f = 0; f < 4; f++) {
            snprintf(r.name, sizeof r.name, "spiral %d %s", i + 1, str_band[f]);
            if (!Number(&r, 0, num[f], ',')) return 0;
        }
        snprintf(r.name, sizeof r.name, "spiral %d %s", i + 1, str_band[4]);
        // The first two bands end in a dot; the third must end the text, so trailing characters
        // are refused.
        if (!Direction(&r, &b->direc, i < 2 ? '.' : 0)) return 0;
        b->start = ClampRadius(b->start);
        b->stop = ClampRadius(b->stop);
        b->arms = ClampArms(b->arms);
    }
    *s = t;
    return 1;
}

void StartSettings(const char* text, spirt* spir, short* nosp, short* esp, short* sweeps, short* steps) {
    if (text == nullptr) return;
    settingst s = {{spir[0], spir[1], spir[2]}, *nosp, *esp, *sweeps, *steps};
    char why[SETTINGSWHYLEN];
    // With a bad text the caller's values are not written; the host gets the text and the reason.
    if (!ReadSettings(text, &s, why)) return badsettings(text, why);
    for (int i = 0; i < 3; i++) spir[i] = s.spir[i];
    *nosp = s.nosp;
    *esp = s.esp;
    *sweeps = s.sweeps;
    *steps = s.steps;
}

void ShareSettings(const spirt* spir, short nosp, short esp, short sweeps, short steps) {
    const settingst s = {{spir[0], spir[1], spir[2]}, nosp, esp, sweeps, steps};
    char text[SETTINGSLEN];
    WriteSettings(&s, text);
    // The host's call takes steps before sweeps, the reverse of the order in this function's
    // parameters.
    sharesettings(text, steps, sweeps);
}
