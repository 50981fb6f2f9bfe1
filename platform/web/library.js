// The module's imports for the web backend. The page hands the module a
// `korvel` object with the display (present) and the key queue (keys,
// onKey, waitingForKey); these functions are the only way the program reaches it.
mergeInto(LibraryManager.library, {
  // exit() ends the program by throwing ExitStatus up through the resumed
  // code; onExit has told the page by then, so it goes no further (and the
  // console logs no error).
  $resume: function (wakeUp) {
    try {
      wakeUp();
    } catch (e) {
      if (!(e instanceof ExitStatus)) throw e;
    }
  },

  korvel_sleep_until__deps: ['$resume'],
  korvel_before_turning__deps: ['$resume'],
  korvel_now: function () {
    return performance.now();
  },

  // Suspends the program (Asyncify): the browser runs the page meanwhile.
  // A deadline of -1 is none. Timers wake at the deadline or a little after,
  // never before, so the program's own clock keeps the pace.
  korvel_sleep_until: function (deadline, wakeOnKey) {
    return Asyncify.handleSleep(function (wakeUp) {
      var page = Module['korvel'];
      var timer = null;
      var done = false;
      function wake() {
        if (done) return;
        done = true;
        if (timer !== null) clearTimeout(timer);
        page.onKey = null;
        resume(wakeUp);
      }
      if (deadline >= 0) timer = setTimeout(wake, Math.max(0, deadline - performance.now()));
      if (wakeOnKey) {
        page.onKey = wake;
        page.waitingForKey();
      }
    });
  },

  // Suspends the program before a run starts turning, until the page lets
  // it go on (at once, or once the visitor has read the notice).
  korvel_before_turning: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['korvel'].beforeTurning(function () { resume(wakeUp); });
    });
  },

  korvel_next_key: function (code, codeSize, key, keySize) {
    var page = Module['korvel'];
    var press = page.keys.shift();
    if (press === undefined) return -1;
    stringToUTF8(press.code, code, codeSize);
    stringToUTF8(press.key, key, keySize);
    return press.mods;
  },

  korvel_share: function (text, steps, sweeps) {
    Module['korvel'].share(UTF8ToString(text), steps, sweeps);
  },

  korvel_notice: function (line) {
    Module['korvel'].notice(UTF8ToString(line));
  },

  korvel_present: function (pixels, pixelsChanged, palette) {
    Module['korvel'].present(HEAPU8.subarray(pixels, pixels + 640 * 480), pixelsChanged !== 0,
                             HEAPU32.subarray(palette >> 2, (palette >> 2) + 16));
  },
});
