// Keeps the page working offline: the page, its scripts, the manifest and
// the icons it names are kept in a cache and served from there, fetched
// again meanwhile so that the next visit has what changed; when something
// did, the open pages hear of it.
"use strict";

var CACHE = "korvel";

self.addEventListener("install", function (e) {
  e.waitUntil(caches.open(CACHE).then(function (cache) {
    return fetch("manifest.webmanifest").then(function (r) { return r.json(); }).then(function (manifest) {
      var files = ["./", "korvel.js", "share.js", "manifest.webmanifest"];
      manifest.icons.forEach(function (icon) { files.push(icon.src); });
      return cache.addAll(files);
    });
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener("activate", function (e) {
  e.waitUntil(self.clients.claim());
});

// Whether two responses hold different bytes.
function differ(a, b) {
  return Promise.all([a.arrayBuffer(), b.arrayBuffer()]).then(function (bodies) {
    var x = new Uint8Array(bodies[0]), y = new Uint8Array(bodies[1]);
    if (x.length !== y.length) return true;
    for (var i = 0; i < x.length; i++) if (x[i] !== y[i]) return true;
    return false;
  });
}

// The page that asked is told that a reload brings the new version: a
// page being loaded is one once the browser has made it (a few tries), and
// its messages wait until it listens.
function tellUpdated(e) {
  var id = e.resultingClientId || e.clientId;
  function tell(tries) {
    return self.clients.get(id).then(function (page) {
      if (page) return page.postMessage("korvel-updated");
      if (tries === 0) return;
      return new Promise(function (later) { setTimeout(later, 100); }).then(function () { return tell(tries - 1); });
    });
  }
  return tell(50);
}

self.addEventListener("fetch", function (e) {
  if (e.request.method !== "GET" || new URL(e.request.url).origin !== location.origin) return;
  // The page's query (?display=...) is the page's own business.
  var key = e.request.mode === "navigate" ? "./" : e.request;
  e.respondWith(caches.open(CACHE).then(function (cache) {
    return cache.match(key, { ignoreSearch: true }).then(function (kept) {
      var before = kept ? kept.clone() : null;
      // Asked of the server each time (it answers "not modified" when so).
      var fresh = fetch(e.request, { cache: "no-cache" }).then(function (r) {
        if (!r.ok) return r;
        var now = r.clone();
        return cache.put(key, r.clone()).then(function () {
          return before && differ(before, now).then(function (changed) { if (changed) return tellUpdated(e); });
        }).then(function () { return r; });
      });
      if (!kept) return fresh;
      e.waitUntil(fresh.catch(function () { /* offline: the kept copy serves */ }));
      return kept;
    });
  }));
});
