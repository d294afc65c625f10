// Reads /library/all away from the page's own thread. For a large library the answer is megabytes
// of JSON: parsed on the page, it would stop typing in the filter for a tenth of a second on a
// phone. The page is sent the videos in small batches it takes in between keystrokes.
"use strict";

const BATCH = 1000; // videos per message

self.onmessage = async () => {
  let all = null;
  try {
    const answer = await fetch("/library/all", { cache: "no-store" });
    all = answer.ok ? await answer.json() : null;
  } catch {
    all = null;
  }
  if (!all || !Array.isArray(all.videos)) {
    self.postMessage({ done: true, ok: false });
    return;
  }
  let batch = [];
  for (const video of all.videos) {
    if (!video || typeof video.path !== "string" || !video.path) continue;
    batch.push([video.path, Number(video.size) || 0, Number(video.added || video.modified) || 0]);
    if (batch.length === BATCH) {
      self.postMessage({ videos: batch });
      batch = [];
    }
  }
  self.postMessage({ videos: batch, done: true, ok: true, version: Number(all.version) || 0 });
};
