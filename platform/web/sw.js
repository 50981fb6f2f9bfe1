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

// The pages open now are told that a reload brings the new version.
function tellUpdated() {
  return self.clients.matchAll({ type: "window", includeUncontrolled: true }).then(function (pages) {
    pages.forEach(function (page) { page.postMessage("korvel-updated"); });
  });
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
          return before && differ(before, now).then(function (changed) { if (changed) return tellUpdated(); });
        }).then(function () { return r; });
      });
      if (!kept) return fresh;
      e.waitUntil(fresh.catch(function () { /* offline: the kept copy serves */ }));
      return kept;
    });
  }));
});
