// Keeps the page working offline: the page, its scripts, the manifest and
// the icons it names are kept in a cache and served from there, fetched
// again meanwhile so that the next visit has what changed.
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

self.addEventListener("fetch", function (e) {
  if (e.request.method !== "GET" || new URL(e.request.url).origin !== location.origin) return;
  // The page's query (?display=...) is the page's own business.
  var key = e.request.mode === "navigate" ? "./" : e.request;
  e.respondWith(caches.open(CACHE).then(function (cache) {
    return cache.match(key, { ignoreSearch: true }).then(function (kept) {
      var fresh = fetch(e.request).then(function (r) {
        if (r.ok) return cache.put(key, r.clone()).then(function () { return r; });
        return r;
      });
      if (!kept) return fresh;
      e.waitUntil(fresh.catch(function () { /* offline: the kept copy serves */ }));
      return kept;
    });
  }));
});
