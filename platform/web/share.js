"use strict";
// Sharing a spiral from the page. The address's fragment holds the
// program's settings as their text (and "&run" when it starts with a run,
// until that run has started), so a link opens the same menu and a reload
// keeps it. F12 and Shift+F12
// save what the desktop saves: the screen as an indexed 16-colour PNG, and
// a run's whole palette cycle as an animated PNG that loops at the run's
// pace, each with the settings in a tEXt chunk.
window.korvelShare = (function () {
  var W = 640, H = 480;
  var CYCLE = 14;  // palette indices 1 to 14 take turns in a run
  var RATE = 60;   // refreshes a second
  var KEYWORD = "korvel-settings";

  var shared = { text: "", steps: 1, sweeps: 1 };
  var runAsked = false;
  var share = { saves: 0, last: null, busy: false };

  // The address

  // The program's command line from the fragment: each part a settings
  // text, or "run".
  share.arguments = function () {
    var args = [];
    runAsked = false;
    location.hash.replace(/^#/, "").split("&").forEach(function (part) {
      if (part === "") return;
      if (part === "run") {
        runAsked = true;
        args.push("--run");
        return;
      }
      var text = part;
      try { text = decodeURIComponent(part); } catch (e) { /* kept as it is: the program says what is wrong */ }
      args.push("--settings=" + text);
    });
    return args;
  };

  // The program's settings changed: the address follows, in place, and a
  // line about the address's settings goes once they are others.
  var written = null;
  function write() {
    written = "#" + shared.text + (runAsked ? "&run" : "");
    if (location.hash !== written) history.replaceState(history.state, "", written);
  }
  var noticed = null;  // the settings shown with the line
  share.shared = function (text, steps, sweeps) {
    shared = { text: text, steps: steps, sweeps: sweeps };
    write();
    if (noticed === null) noticed = text;
    else if (text !== noticed) share.clearNotice();
  };

  // The run the link asked for has started: a reload, or the link copied
  // now, opens the menu of the same settings.
  share.runStarted = function () {
    if (!runAsked) return;
    runAsked = false;
    if (written !== null) write();
  };

  // Another fragment typed or followed in this page: a start from it, as
  // a link opened anew would make.
  window.addEventListener("hashchange", function () {
    if (written !== null && location.hash !== written) location.reload();
  });

  // The address's settings cannot be used: the page's line above the
  // picture (#settings-notice) says why; onNotice lets the page make room.
  share.onNotice = null;
  function line(text) {
    var notice = document.getElementById("settings-notice");
    notice.querySelector("span").textContent = text;
    notice.hidden = text === "";
    if (share.onNotice) share.onNotice();
  }
  share.notice = function (text) {
    noticed = null;
    line(text);
  };
  share.clearNotice = function () {
    if (!document.getElementById("settings-notice").hidden) line("");
  };

  // PNG files

  var crcTable = new Uint32Array(256);
  for (var n = 0; n < 256; n++) {
    var c = n;
    for (var k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ c >>> 1 : c >>> 1;
    crcTable[n] = c >>> 0;
  }
  function crc32(bytes) {
    var c = 0xFFFFFFFF;
    for (var i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 255] ^ c >>> 8;
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  function u32(v) { return [v >>> 24 & 255, v >>> 16 & 255, v >>> 8 & 255, v & 255]; }
  function u16(v) { return [v >>> 8 & 255, v & 255]; }
  function ascii(text) {
    var out = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) out[i] = text.charCodeAt(i) & 255;
    return out;
  }

  // A chunk of the given type from its parts (arrays of bytes).
  function chunk(type, parts) {
    var length = 0;
    parts.forEach(function (p) { length += p.length; });
    var out = new Uint8Array(length + 12);
    out.set(u32(length), 0);
    out.set(ascii(type), 4);
    var at = 8;
    parts.forEach(function (p) { out.set(p, at); at += p.length; });
    out.set(u32(crc32(out.subarray(4, at))), at);
    return out;
  }

  // zlib's format, which PNG's image data is in, without holding up the page.
  function deflate(bytes) {
    var stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate"));
    return new Response(stream).arrayBuffer().then(function (b) { return new Uint8Array(b); });
  }

  // The screen's indices as PNG rows, each index through lookup: no
  // filter, `depth` bits a pixel; in one pass, so that it takes a few
  // milliseconds.
  function rows(pixels, lookup, depth) {
    var perByte = 8 / depth, rowBytes = W / perByte;
    var out = new Uint8Array(H * (rowBytes + 1));
    var at = 0, i = 0;
    for (var y = 0; y < H; y++) {
      out[at++] = 0;
      for (var x = 0; x < rowBytes; x++) {
        var byte = 0;
        for (var k = 0; k < perByte; k++) byte |= lookup[pixels[i++]] << 8 - depth * (k + 1);
        out[at++] = byte;
      }
    }
    return out;
  }

  function header(depth, colours) {
    var plte = [];
    colours.forEach(function (c) { plte.push(c >>> 16 & 255, c >>> 8 & 255, c & 255); });
    var parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]),
                 chunk("IHDR", [u32(W), u32(H), [depth, 3, 0, 0, 0]]), chunk("PLTE", [plte])];
    if (shared.text) parts.push(chunk("tEXt", [ascii(KEYWORD), [0], ascii(shared.text)]));
    return parts;
  }

  // The still screen as the desktop writes it: pixels that look alike as
  // one index, the lowest of their colour, four bits each.
  function still(pixels, palette) {
    var lookalike = new Uint8Array(16);
    for (var i = 0; i < 16; i++) lookalike[i] = palette.indexOf(palette[i]);
    return deflate(rows(pixels, lookalike, 4)).then(function (data) {
      return header(4, Array.from(palette)).concat([chunk("IDAT", [data]), chunk("IEND", [])]);
    });
  }

  // Whether the palette is a run's: indices 1-14 seven in a row (round the
  // ring) in index 15's colour, the other seven in index 0's.
  function showsRun(palette) {
    var dark = palette[0], lit = palette[15], lits = 0, starts = 0;
    if (dark === lit) return false;
    for (var i = 1; i <= CYCLE; i++) {
      var v = palette[i], before = palette[i === 1 ? CYCLE : i - 1];
      if (v !== lit && v !== dark) return false;
      if (v === lit) lits++;
      if (v === lit && before !== lit) starts++;
    }
    return lits === CYCLE / 2 && starts === 1;
  }

  share.showsRun = showsRun;

  function gcd(a, b) { return b === 0 ? a : gcd(b, a % b); }

  // A run's whole palette cycle from the palette shown now: frame f's
  // palette has moved the lit window on by f frames' steps, and each frame
  // stays for its refreshes; all frames in one palette of the colours shown.
  function animation(pixels, palette) {
    var perFrame = Math.max(shared.steps, 1), refreshes = Math.max(shared.sweeps, 1);
    var frames = CYCLE / gcd(perFrame % CYCLE, CYCLE);
    var colours = [];
    for (var i = 0; i < 16; i++) if (colours.indexOf(palette[i]) < 0) colours.push(palette[i]);
    var depth = 1;
    while (1 << depth < colours.length) depth *= 2;
    var sequence = 0;
    function control() {
      return chunk("fcTL", [u32(sequence++), u32(W), u32(H), u32(0), u32(0), u16(refreshes), u16(RATE), [0, 0]]);
    }
    var parts = header(depth, colours).concat([chunk("acTL", [u32(frames), u32(0)])]);
    function frame(f) {
      if (f === frames) return Promise.resolve(parts.concat([chunk("IEND", [])]));
      var shift = f * perFrame % CYCLE, colourOf = new Uint8Array(16);
      for (var i = 0; i < 16; i++) {
        var from = i >= 1 && i <= CYCLE ? (i - 1 - shift + CYCLE) % CYCLE + 1 : i;
        colourOf[i] = colours.indexOf(palette[from]);
      }
      var fc = control();
      var fd = f === 0 ? null : u32(sequence++);
      return deflate(rows(pixels, colourOf, depth)).then(function (data) {
        parts.push(fc, f === 0 ? chunk("IDAT", [data]) : chunk("fdAT", [fd, data]));
        return frame(f + 1);  // each frame in a task of its own
      });
    }
    return frame(0);
  }

  // Named by the second, as the desktop names them: korvel-YYYYMMDD-HHMMSS,
  // then -2, -3... for more in the same second.
  var lastStamp = "", inStamp = 0;
  function download(parts) {
    var blob = new Blob(parts, { type: "image/png" });
    var now = new Date(), two = function (n) { return (n < 10 ? "0" : "") + n; };
    var stamp = now.getFullYear() + two(now.getMonth() + 1) + two(now.getDate()) + "-" + two(now.getHours()) +
                two(now.getMinutes()) + two(now.getSeconds());
    inStamp = stamp === lastStamp ? inStamp + 1 : 1;
    lastStamp = stamp;
    var link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = "korvel-" + stamp + (inStamp > 1 ? "-" + inStamp : "") + ".png";
    share.last = { name: link.download, blob: blob };
    share.saves++;
    link.click();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
  }

  // F12 (animated false) or Shift+F12 of the screen the page shows. One
  // picture is made at a time, each in short tasks of its own; presses
  // meanwhile make one more picture once it is done, of the screen as it
  // is then, rather than one each.
  var again = null;
  share.save = function (shown, animated) {
    if (share.busy) {
      again = { shown: shown, animated: animated };
      return;
    }
    share.busy = true;
    setTimeout(function () {
      var pixels = shown.pixels ? shown.pixels.slice() : null, palette = Array.from(shown.palette);
      var making = !pixels ? Promise.resolve(null)
                 : animated && showsRun(palette) ? animation(pixels, palette) : still(pixels, palette);
      making.then(function (parts) { if (parts) download(parts); }).catch(function () {}).then(function () {
        share.busy = false;
        if (again) {
          var next = again;
          again = null;
          share.save(next.shown, next.animated);
        }
      });
    }, 0);
  };

  return share;
})();
