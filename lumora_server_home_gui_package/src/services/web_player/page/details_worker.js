// Reads /media/details away from the page's own thread. For a large library the answer is
// megabytes of JSON: parsed on the page, it would stop typing in the filter for a tenth of a
// second on a phone. Here it is parsed and compared with the previous answer, and the page is sent
// only the videos whose details changed, in small batches it takes in between keystrokes.
"use strict";

const BATCH = 400; // videos per message: one batch costs the page a few milliseconds to take in
let previous = new Map(); // file name -> its details as JSON text, as last sent

async function read() {
  try {
    const answer = await fetch("/media/details", { cache: "no-store" });
    return answer.ok ? await answer.json() : null;
  } catch {
    return null; // an older server, or none: the page plays without details
  }
}

self.onmessage = async () => {
  const all = await read();
  if (!all || typeof all.videos !== "object" || !all.videos) {
    self.postMessage({ done: true, ok: false, pending: 0 });
    return;
  }
  const now = new Map();
  let batch = [];
  for (const name of Object.keys(all.videos)) {
    const details = all.videos[name];
    if (!details || typeof details !== "object") continue;
    const text = JSON.stringify(details);
    now.set(name, text);
    if (previous.get(name) === text) continue;
    batch.push([name, details]);
    if (batch.length === BATCH) {
      self.postMessage({ changed: batch });
      batch = [];
    }
  }
  const gone = [];
  for (const name of previous.keys()) if (!now.has(name)) gone.push(name);
  previous = now;
  self.postMessage({ changed: batch, gone, done: true, ok: true, pending: Number(all.pending) || 0 });
};
